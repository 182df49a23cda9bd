// The bot position text: the digit-pair table, the written and coded numbers, the split, and
// what a reader does with damaged or hostile text.
#include "bot_stream/bot_stream_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <string>

using namespace quellmir;
using namespace quellmir::bot_stream;
using namespace std::string_literals;

namespace {

// The split as a regular-expression engine does it, for short texts only.
std::vector<std::string> regex_split(const std::string& s) {
    // The pattern takes exactly one decimal, so "12.34" gives "12.3" and leaves "4" as a piece of
    // its own. It is static so that thousands of calls compile it once.
    static const std::regex number(R"((-?\d+\.\d{1}))");
    std::vector<std::string> out;
    // Holds the end of the previous match. Text between two matches becomes a piece too, so no
    // character is lost, and an empty gap adds nothing.
    size_t last = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), number); it != std::sregex_iterator(); ++it) {
        size_t at = static_cast<size_t>(it->position(0));
        if (at > last) out.push_back(s.substr(last, at - last));
        out.push_back(it->str(1));
        last = at + static_cast<size_t>(it->length(0));
    }
    // The rest after the last match, or the whole text when nothing matched.
    if (s.size() > last) out.push_back(s.substr(last));
    return out;
}

}  // namespace

TEST(DigitPairCode, TheRunningValueSkipsEveryCharacterOfAWrittenNumber) {
    const DigitPairCode& t = DigitPairCode::table();
    std::set<int> codes;
    for (int n = 0; n < 100; ++n) codes.insert(static_cast<uint8_t>(t.code_of[static_cast<size_t>(n)]));
    std::set<int> want;
    // Of 113 values, the space, minus, point and ten digits drop out, which leaves 100. Equality
    // with the table's set thus also proves that no two pairs share a code.
    for (int c = 0; c < 113; ++c)
        if (c != 32 && c != 45 && c != 46 && !(c >= 48 && c <= 57)) want.insert(c);
    EXPECT_EQ(codes, want);

    // The codes follow the pair's number and jump over reserved characters. 3.1 is 31, or 0x1F;
    // 3.2 would be 32, the space, so it takes 33, or 0x21. 4.4 passes the minus and the point as
    // well and takes 47, and 4.5 passes the ten digits and takes 58, or 0x3A.
    struct Case {
        const char* pair;
        int code;
    } cases[] = {{"0.0", 0x00}, {"2.3", 0x17}, {"3.1", 0x1F}, {"3.2", 0x21}, {"4.3", 0x2C},
                 {"4.4", 0x2F}, {"4.5", 0x3A}, {"5.0", 0x3F}, {"9.9", 0x70}};
    std::map<std::string, std::string> dic, dic2;
    fill_tables(dic, dic2);
    ASSERT_EQ(dic.size(), 100u);
    ASSERT_EQ(dic2.size(), 100u);
    for (auto& c : cases) {
        EXPECT_EQ(dic.at(c.pair), std::string(1, static_cast<char>(c.code))) << c.pair;
        EXPECT_EQ(dic2.at(std::string(1, static_cast<char>(c.code))), c.pair) << c.pair;
        // The digits sit on either side of the point, so "4.5" is entry 45.
        EXPECT_EQ(t.pair_of[static_cast<size_t>(c.code)], (c.pair[0] - '0') * 10 + (c.pair[2] - '0'));
    }
    for (auto& [pair, code] : dic) EXPECT_EQ(dic2.at(code), pair);
    // The s suffix matters: looping over a plain literal would include its closing NUL, which is
    // the code for 0.0.
    for (char c : "0123456789-. "s) EXPECT_FALSE(t.is_code(c)) << int(c);
    for (int b = 113; b < 256; ++b) EXPECT_FALSE(t.is_code(static_cast<char>(b))) << b;
}

TEST(BotStreamCodec, CoordinatesAreWrittenToATenthAndCodedInTheirLastPair) {
    struct Case {
        float v;
        const char* written;
        // A std::string, because the code for 0.0 is a NUL byte and would cut a C string short.
        std::string coded;
    } cases[] = {
        {12.34f, "12.3", "1\x17"s},
        {-5.02f, "-5.0", "-\x3F"s},
        {0.5f, "0.5", "\x05"s},
        {0.0f, "0.0", "\0"s},
        {-0.5f, "-0.5", "-\x05"s},
        {100.0f, "100.0", "10\0"s},
        {123.46f, "123.5", "12\x24"s},
        {9.96f, "10.0", "1\0"s},  // rounding carries into a new integer digit
        {-199.99f, "-200.0", "-20\0"s},
        {std::numeric_limits<float>::quiet_NaN(), "0.0", "\0"s},
        {std::numeric_limits<float>::infinity(), "0.0", "\0"s},
    };
    // Only the last digit, the point and the decimal are coded. 123.46 is written "123.5"; "12"
    // stays as text, and "3.5", number 35, becomes 36, or 0x24, after the jump over the space.
    for (auto& c : cases) {
        EXPECT_EQ(write_number(c.v), c.written) << c.v;
        std::string out;
        append_coded(out, c.v);
        EXPECT_EQ(out, c.coded) << c.v;
        // A bot takes three coordinates, so the same value three times is a full send for one bot.
        auto d = decode(out + out + out, 1);
        ASSERT_TRUE(d.positions) << c.v;
        EXPECT_EQ((*d.positions)[0].x, std::stof(c.written)) << c.v;
    }
}

TEST(BotStreamCodec, TheWorkedExampleIsFiveCharactersAndReadsBack) {
    std::vector<Vec3> one{{12.34f, 0.5f, -5.02f}};
    std::string text = encode(one);
    // 12.3 takes two characters, 0.5 takes one and -5.0 takes two, which makes five.
    EXPECT_EQ(text, "1\x17\x05-\x3F"s);
    // No separator is needed, because each number ends right after its first decimal.
    EXPECT_EQ(expand(text), "12.30.5-5.0");
    auto d = decode(text, 1);
    EXPECT_EQ(d.pieces, (std::vector<std::string>{"12.3", "0.5", "-5.0"}));
    ASSERT_TRUE(d.positions);
    EXPECT_EQ((*d.positions)[0], Vec3(12.3f, 0.5f, -5.0f));
}

TEST(BotStreamCodec, ValuesJustBelowZeroReadBackAsZero) {
    for (float v : {-0.0f, -0.01f, -0.04f, -0.049f}) {
        std::string w = write_number(v);
        // Either sign may be written, since both texts read back as equal values.
        EXPECT_TRUE(w == "0.0" || w == "-0.0") << v << " " << w;
        auto d = decode(encode(std::vector<Vec3>{{v, v, v}}), 1);
        ASSERT_TRUE(d.positions) << v;
        EXPECT_EQ((*d.positions)[0], Vec3(0, 0, 0)) << v;  // -0 equals 0
    }
}

TEST(BotStreamCodec, ManyBotsRoundTripToTheNearestTenthWithTwoCharactersSavedPerCoordinate) {
    // The fixed seed gives the same positions on every run with the same library.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-200, 200);
    std::vector<Vec3> bots(100);
    for (auto& p : bots) p = Vec3(u(gen), std::abs(u(gen)) / 2, u(gen));
    std::string text = encode(bots);
    size_t plain = 0;
    for (auto& p : bots)
        for (int k = 0; k < 3; ++k) plain += write_number(p[k]).size();
    // The last three characters of each coordinate shrink to one. That saves two for each of 100 *
    // 3 = 300 coordinates, 600 in all.
    EXPECT_EQ(text.size(), plain - 2 * 300);
    auto d = decode(text, bots.size());
    ASSERT_TRUE(d.positions);
    for (size_t i = 0; i < bots.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*d.positions)[i][k], bots[i][k], 0.0501f) << i << " " << k;
}

// A send is accepted only if it has exactly three pieces for each local bot and every piece is a
// number. Otherwise positions stays empty, while pieces still shows how the text was split.
TEST(BotStreamCodec, ASendThatDoesNotFitTheLocalBotsChangesNothing) {
    std::string two = encode(std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}});
    struct Case {
        const char* name;
        // The literals below are cut after some hex escapes, because an escape would swallow a
        // digit that follows it.
        std::string text;
        size_t local_bots;
        size_t pieces;
        bool accepted;
    } cases[] = {
        {"no bots anywhere", "", 0, 0, true},
        {"no bots sent, three here", "", 3, 0, false},
        {"two sent, three here", two, 3, 6, false},
        {"two sent, two here", two, 2, 6, true},
        {"two sent, one here", two, 1, 6, false},
        // A foreign character between numbers is a piece of its own: the count then disagrees...
        {"foreign byte, count off",
         "1\x05\xC3\xA9"
         "2\x05"
         "3\x05"
         "4\x05"s,
         1, 5, false},
        // ...or, where it happens to agree, the piece is no number and the send is refused all the same.
        {"foreign byte, count right",
         "1\x05\xC3\xA9"
         "2\x05"s,
         1, 3, false},
        {"letters past the codes", "1\x05xyz2\x05~"s, 1, 4, false},
        {"a stray point",
         "1\x05.2\x05"
         "3\x05"s,
         1, 4, false},
        {"two decimals", "12.34\x05"s, 1, 2, false},  // 12.3 and 40.5
    };
    // In the first foreign byte case, \x05 expands to "0.5", so the pieces are 10.5, the foreign
    // bytes, 20.5, 30.5 and 40.5: five where one bot needs three.
    for (auto& c : cases) {
        auto d = decode(c.text, c.local_bots);
        EXPECT_EQ(d.pieces.size(), c.pieces) << c.name;
        EXPECT_EQ(d.positions.has_value(), c.accepted) << c.name;
        if (d.positions) {
            EXPECT_EQ(d.positions->size(), c.local_bots) << c.name;
        }
    }
}

TEST(BotStreamCodec, TheSplitMatchesTheRegularExpressionOnEveryShortText) {
    // Every text of up to five characters over the characters that matter, then random longer ones.
    const std::string alphabet = "-.05x";
    std::vector<std::string> texts{""};
    for (size_t len = 1; len <= 5; ++len) {
        size_t n = 1;
        // There are 5 to the power of len texts of each length, 3125 for the longest.
        for (size_t i = 0; i < len; ++i) n *= alphabet.size();
        for (size_t k = 0; k < n; ++k) {
            std::string s;
            // Reads k as a number in base 5, one digit for each character. For len 2, k = 7 gives
            // 7 % 5 = 2, a zero, then 7 / 5 = 1, a point: "0.".
            for (size_t i = 0, r = k; i < len; ++i, r /= alphabet.size()) s += alphabet[r % alphabet.size()];
            texts.push_back(s);
        }
    }
    std::mt19937 gen(11);
    // Minus and point are listed twice, so each is drawn twice as often as any other character
    // here.
    const std::string wide = "--..0123456789x ";
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        size_t len = gen() % 24;
        for (size_t k = 0; k < len; ++k) s += wide[gen() % wide.size()];
        texts.push_back(s);
    }
    for (auto& s : texts) ASSERT_EQ(split(s), regex_split(s)) << '"' << s << '"';
}

// A run without a number in it is one piece however long it is, while each code byte expands to a
// number of its own. That is why the counts are either 1 or n.
TEST(BotStreamCodec, HugeHostileTextsAreReadInOnePassAndRefused) {
    const size_t n = 200000;
    struct Case {
        const char* name;
        std::string text;
        size_t pieces;
    } cases[] = {
        {"one endless number", std::string(n, '7') + ".5", 1},
        {"digits without a point", std::string(n, '7'), 1},
        {"minus signs", std::string(n, '-'), 1},
        {"codes only", std::string(n, '\x05'), n},
        {"NUL bytes", std::string(n, '\0'), n},
        {"high bytes", std::string(n, '\xFF'), 1},
    };
    for (auto& c : cases) {
        // Three bots need nine pieces, and none of these texts gives that many.
        auto d = decode(c.text, 3);
        EXPECT_EQ(d.pieces.size(), c.pieces) << c.name;
        EXPECT_FALSE(d.positions) << c.name;
    }
    // A number longer than any float is refused even where the count fits.
    auto big = decode(std::string(60, '9') + ".5" + "1.01.0", 1);
    // The pieces are the long number, 1.0 and 1.0, which is right for one bot. Sixty nines are far
    // above the largest float, about 3.4e38, so the value itself causes the refusal.
    EXPECT_EQ(big.pieces.size(), 3u);
    EXPECT_FALSE(big.positions);
}

TEST(BotStreamCodec, OnlyWholeWrittenNumbersReadAsPieces) {
    struct Case {
        const char* piece;
        // Empty means refused. std::stof would take "1e5", "+1.0", ".5" and "5.", so the reader
        // has to be stricter than that. Leading zeros, as in "007.5", are allowed.
        std::optional<float> want;
    } cases[] = {{"12.3", 12.3f},      {"-0.0", 0.0f},          {"0.5", 0.5f},
                 {"007.5", 7.5f},      {"12.34", std::nullopt}, {"1e5", std::nullopt},
                 {".5", std::nullopt}, {"-", std::nullopt},     {"", std::nullopt},
                 {"5.", std::nullopt}, {"--1.0", std::nullopt}, {"+1.0", std::nullopt}};
    for (auto& c : cases) EXPECT_EQ(read_piece(c.piece), c.want) << c.piece;
}
