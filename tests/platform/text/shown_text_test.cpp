// Shown text: what may reach other players' screens, what cleaning keeps, where a cut falls.
#include <gtest/gtest.h>

#include "platform/text/shown_text.h"

namespace quellmir::platform::text {
namespace {

// One input checked against both functions: fault is what check_shown_text must report, with
// nullopt meaning the text passes as it stands, and cleaned is what must be left afterwards.
struct Case {
    const char* name;
    // A std::string so the NUL row can hold its zero byte: the explicit length of 3 keeps the b,
    // where building from a plain literal would stop after the a.
    std::string in;
    std::optional<TextFault> fault;
    std::string cleaned;  // clean_shown_text(in, 64)
};

const std::vector<Case>& cases() {
    using F = TextFault;
    // Literals such as "\x80" "b" are split because a hex escape takes in all the hex digits that
    // follow, so an unsplit b would become part of the number. The last row puts the control
    // before the broken byte: a check that returned at its first finding would answer Control
    // there.
    static const std::vector<Case> c = {
        {"ascii", "Alice_7 (the 2nd)", std::nullopt, "Alice_7 (the 2nd)"},
        {"empty", "", std::nullopt, ""},
        {"latin", "J\xc3\xb6rg Gro\xc3\x9f", std::nullopt, "J\xc3\xb6rg Gro\xc3\x9f"},
        {"cyrillic", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", std::nullopt, "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"},
        {"thai", "\xe0\xb8\xaa\xe0\xb8\xa1", std::nullopt, "\xe0\xb8\xaa\xe0\xb8\xa1"},
        {"arabic, right to left by itself", "\xd8\xb3\xd8\xa7\xd9\x85", std::nullopt, "\xd8\xb3\xd8\xa7\xd9\x85"},
        {"cjk", "\xe7\x8e\xa9\xe5\xae\xb6", std::nullopt, "\xe7\x8e\xa9\xe5\xae\xb6"},
        {"emoji, four bytes", "go\xf0\x9f\x98\x80", std::nullopt, "go\xf0\x9f\x98\x80"},
        {"highest code point", "\xf4\x8f\xbf\xbf", std::nullopt, "\xf4\x8f\xbf\xbf"},
        {"no-break space and zero width joiner kept", "a\xc2\xa0" "b\xe2\x80\x8d" "c", std::nullopt,
         "a\xc2\xa0" "b\xe2\x80\x8d" "c"},
        {"overlong slash, two bytes", "a\xc0\xaf" "b", F::BadUtf8, "ab"},
        {"overlong NUL", "a\xc0\x80" "b", F::BadUtf8, "ab"},
        {"overlong, three bytes", "a\xe0\x80\xaf" "b", F::BadUtf8, "ab"},
        {"overlong, four bytes", "a\xf0\x80\x80\xaf" "b", F::BadUtf8, "ab"},
        {"high surrogate", "a\xed\xa0\x80" "b", F::BadUtf8, "ab"},
        {"low surrogate", "a\xed\xbf\xbf" "b", F::BadUtf8, "ab"},
        {"past U+10FFFF", "a\xf4\x90\x80\x80" "b", F::BadUtf8, "ab"},
        {"F5 lead", "a\xf5\x80\x80\x80" "b", F::BadUtf8, "ab"},
        {"stray continuation", "a\x80" "b", F::BadUtf8, "ab"},
        {"truncated at the end", "ab\xe2\x82", F::BadUtf8, "ab"},
        {"truncated before ascii", "a\xe2\x82" "b", F::BadUtf8, "ab"},
        {"latin-1 byte", "caf\xe9", F::BadUtf8, "caf"},
        {"tab", "a\tb", F::Control, "ab"},
        {"line feed", "a\nb", F::Control, "ab"},
        {"NUL", std::string("a\0b", 3), F::Control, "ab"},
        {"escape", "a\x1b[31mb", F::Control, "a[31mb"},
        {"DEL", "a\x7f" "b", F::Control, "ab"},
        {"C1 first, U+0080", "a\xc2\x80" "b", F::Control, "ab"},
        {"C1 CSI, U+009B", "a\xc2\x9b" "b", F::Control, "ab"},
        {"C1 last, U+009F", "a\xc2\x9f" "b", F::Control, "ab"},
        {"U+00A0 is past C1", "a\xc2\xa0", std::nullopt, "a\xc2\xa0"},
        {"left-to-right embedding U+202A", "a\xe2\x80\xaa" "b", F::Bidi, "ab"},
        {"right-to-left override U+202E", "evil\xe2\x80\xae" "gpj.exe", F::Bidi, "evilgpj.exe"},
        {"pop directional formatting U+202C", "a\xe2\x80\xac", F::Bidi, "a"},
        {"left-to-right isolate U+2066", "\xe2\x81\xa6" "a", F::Bidi, "a"},
        {"pop directional isolate U+2069", "a\xe2\x81\xa9", F::Bidi, "a"},
        {"U+2029 and U+206A are not refused", "\xe2\x80\xa9\xe2\x81\xaa", std::nullopt, "\xe2\x80\xa9\xe2\x81\xaa"},
        {"bad UTF-8 wins over a control", "\x01\xff", F::BadUtf8, ""},
    };
    return c;
}

TEST(ShownText, CheckAndCleanAgree) {
    for (const Case& c : cases()) {
        EXPECT_EQ(check_shown_text(c.in), c.fault) << c.name;
        std::string cleaned = clean_shown_text(c.in, 64);
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
        // Asked separately because the check names one fault while a text can hold two. In the
        // last row both bytes have to go, or what is left would still be refused.
        EXPECT_EQ(check_shown_text(cleaned), std::nullopt) << c.name << ": cleaning leaves shown text";
    }
}

TEST(ShownText, CleaningCutsWithinTheLimitAtACharacter) {
    // 21 three-byte characters are 63 bytes: a 22nd does not fit in 64, and no half of it stays.
    std::string thai;
    for (int i = 0; i < 22; ++i) thai += "\xe0\xb8\xaa";
    EXPECT_EQ(clean_shown_text(thai, 64), thai.substr(0, 63));
    // The limit is inclusive: 22 characters of 3 bytes are exactly 66, so nothing is cut.
    EXPECT_EQ(clean_shown_text(thai, 66), thai);
    // Dropped characters do not count against the limit.
    EXPECT_EQ(clean_shown_text("\xe2\x80\xae" "abc", 3), "abc");
}

TEST(ShownText, ACutFallsBeforeTheCharacterItWouldSplit) {
    struct Cut {
        std::string in;
        size_t max;
        std::string out;
    };
    // Characters of two, three and four bytes, so cuts land at different places inside a sequence.
    // With "a" + euro and a limit of 3, two of the euro's bytes would fit, but the cut steps back
    // to 1. Two smiles are 8 bytes, and a limit of 7 leaves the first 4.
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
    // The last row has four continuation bytes in a row, more than the three a UTF-8 character can
    // hold, so the result keeps all 5 bytes allowed instead of shrinking back to "ab".
    const Cut cuts[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a" + e, 2, "a"},
        {"a" + e, 3, "a" + e},
        {"a" + euro, 2, "a"},
        {"a" + euro, 3, "a"},
        {"a" + smile, 4, "a"},
        {"a" + smile, 5, "a" + smile},
        {smile + smile, 7, smile},
        {e, 0, ""},
        {"ab\x80\x80\x80\x80" "c", 5, "ab\x80\x80\x80"},  // not UTF-8: cut where asked
    };
    for (const Cut& c : cuts) EXPECT_EQ(cut_at_character(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
}  // namespace quellmir::platform::text
