/*
 * Tests a typed key-value store at three depths: Prefs over a memory backend, the text form
 * produced by encode and read by decode, and FileBackend working on real files. The text tests
 * push awkward entries through encode and decode and then damage the text by hand, expecting an
 * error together with the entries that still read well. The file tests add what a disk brings:
 * leftover temporary files, a writer killed in mid-save, damaged files moved aside and folders
 * that cannot be made. File tests work in their own TempDir, and reopening it with a second
 * backend shows what really reached the disk.
 */
#include "support/temp_dir.h"
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/log/log.h"
#include "platform/prefs/file_backend.h"
#include "platform/prefs/text_format.h"

using namespace quellmir::platform;
using namespace quellmir::platform::prefs;
namespace fs = std::filesystem;

namespace {

// A fresh folder for one test, removed afterwards.
struct TempDir : quellmir::testing::TempDir {
    TempDir() : quellmir::testing::TempDir("quellmir-prefs") {}
};

std::string read_all(const fs::path& p) {
    // Binary mode keeps the bytes as they are, which the byte-for-byte comparisons rely on. A file
    // that is missing or empty comes back as an empty string and not as a failure, so a caller
    // that cares must check for existence itself.
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& text) {
    // Replaces the whole content. The stream closes on return, so the text is in the file before
    // the next statement opens it.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted before tests compare
    // them with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// Silences stderr while it lives and keeps the lines.
struct QuietLog {
    // Declare it before the store under test, so that lines logged while loading are captured too.
    // The destructor turns quiet off whatever it was before, so keep one alive at a time in a
    // scope.
    log::Capture cap;
    QuietLog() { log::set_quiet(true); }
    ~QuietLog() { log::set_quiet(false); }
    bool has_error_containing(const std::string& text) const {
        for (const auto& l : cap.lines())
            if (l.level == log::Level::Error && l.text.find(text) != std::string::npos) return true;
        return false;
    }
};

// Entries chosen to break a line-based, tab-separated format: separators and escapes inside keys
// and values, NUL bytes, an empty key, and numbers at the ends of their ranges. The strings
// holding NUL pass their length, 7 and 9, because construction from a plain literal would stop at
// the NUL. NaN is left to the one test that adds it.
Entries odd_entries() {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
    return {
        {"", std::string("empty key")},
        {"tab\tkey", int32_t{1}},
        {"new\nline\r\nkey", std::string("line one\nline two\n")},
        {"back\\slash", std::string("\\x41 \\n \\")},
        {std::string("nul\0key", 7), std::string("nul\0value", 9)},
        {"utf8 \xc3\xa9\xe2\x82\xac", std::string("\xf0\x9f\x8c\xb2 tree")},
        {"del\x7f", std::string("\x7f\x1b[31m")},
        {"every byte", every_byte},
        {"trailing space ", std::string(" lead and trail ")},
        {"end", std::string("end\t3")},  // looks like the closing line when unescaped
        {"int min", std::numeric_limits<int32_t>::min()},
        {"int max", std::numeric_limits<int32_t>::max()},
        {"float tenth", 0.1f},
        {"float neg zero", -0.0f},
        {"float tiny", std::numeric_limits<float>::denorm_min()},
        {"float max", std::numeric_limits<float>::max()},
        {"float inf", -std::numeric_limits<float>::infinity()},
        {"int zero", int32_t{0}},
        {"string empty", std::string()},
    };
}

// Compares type first, then value. The index check must come before std::get<float>, which throws
// when the other side holds a different type. A failed ASSERT leaves this helper but not the test
// that called it.
void expect_same(const Entries& a, const Entries& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        ASSERT_NE(it, b.end()) << log::sample(k);
        ASSERT_EQ(v.index(), it->second.index()) << log::sample(k);
        if (const float* f = std::get_if<float>(&v)) {
            float g = std::get<float>(it->second);
            // Plain equality is too weak and too strict for floats: -0.0f equals 0.0f, so a lost
            // sign would pass, and NaN differs from itself, so a good round trip would fail. Hence
            // the separate sign check and the NaN case.
            EXPECT_EQ(std::signbit(*f), std::signbit(g)) << log::sample(k);
            EXPECT_TRUE(*f == g || (std::isnan(*f) && std::isnan(g))) << log::sample(k);
        } else {
            EXPECT_EQ(v, it->second) << log::sample(k);
        }
    }
}

}  // namespace

TEST(Prefs, TypedReadsSetsAndDeletes) {
    auto backend = std::make_unique<MemoryBackend>(Entries{{"name", std::string("Ann")}, {"hp", int32_t{7}}});
    // Prefs takes ownership of the backend, so this plain pointer is fetched before the move and
    // is good only while p lives.
    MemoryBackend* mem = backend.get();
    Prefs p(std::move(backend));
    EXPECT_TRUE(p.has("name"));
    EXPECT_EQ(p.get_string("name"), "Ann");
    EXPECT_EQ(p.get_int("hp"), 7);

    struct Read {
        const char* key;
        int32_t i;
        float f;
        const char* s;
    };
    p.set_float("vol", 0.5f);
    const Read reads[] = {
        {"absent", 0, 0, ""},
        {"name", 0, 0, "Ann"},  // a string read as a number is the default
        {"hp", 7, 0, ""},       // an int is not a float
        {"vol", 0, 0.5f, ""},
    };
    // Each key is read as all three types. A key of the wrong type acts like an absent one: hp
    // holds the int 7, so it reads as 7, 0 and an empty string.
    for (const Read& r : reads) {
        EXPECT_EQ(p.get_int(r.key), r.i) << r.key;
        EXPECT_EQ(p.get_float(r.key), r.f) << r.key;
        EXPECT_EQ(p.get_string(r.key), r.s) << r.key;
    }
    EXPECT_EQ(p.get_int("absent", -1), -1);
    EXPECT_EQ(p.get_string("hp", "fallback"), "fallback");

    p.set_string("hp", "full");  // a set changes the type as well
    EXPECT_EQ(p.get_int("hp"), 0);
    EXPECT_EQ(p.get_string("hp"), "full");
    p.delete_key("name");
    EXPECT_FALSE(p.has("name"));
    EXPECT_EQ(mem->saves(), 0);  // nothing is written until save
    ASSERT_TRUE(p.save());
    EXPECT_FALSE(p.dirty());
    EXPECT_EQ(mem->stored().count("name"), 0u);
    p.delete_all();
    EXPECT_FALSE(p.has("hp") || p.has("vol"));
}

// The explicit save puts the key "deleted" on disk, and its deletion is never saved by hand. If
// the reopened store lacks the key, the destructor at the end of the inner block must have written
// the change.
TEST(Prefs, UnsavedChangesAreSavedWhenTheStoreGoes) {
    TempDir dir;
    {
        Prefs p(std::make_unique<FileBackend>(dir.str()));
        p.set_string("name", "Bo");
        p.set_int("deleted", 1);
        ASSERT_TRUE(p.save());
        p.delete_key("deleted");
    }
    Prefs again(std::make_unique<FileBackend>(dir.str()));
    EXPECT_EQ(again.get_string("name"), "Bo");
    EXPECT_FALSE(again.has("deleted"));
}

TEST(PrefsText, OddKeysAndValuesRoundTrip) {
    // The 19 odd entries and the NaN make 20, so the text must hold 22 newlines: one per entry,
    // one for the header and one for the closing line. A newline left raw in a key or value would
    // raise the count.
    Entries in = odd_entries();
    in.emplace("float nan", std::numeric_limits<float>::quiet_NaN());
    std::string text = encode(in);
    // Every entry is one line and no raw control byte is left but the separators.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), in.size() + 2);
    for (char ch : text) {
        // Plain char may be signed, and then the byte 0xff would be -1 and count as below 0x20.
        // Bytes from 0x80 up are allowed through, so UTF-8 text may stay readable.
        auto c = static_cast<unsigned char>(ch);
        EXPECT_FALSE((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) << int(c);
    }
    DecodeResult r = decode(text);
    ASSERT_TRUE(r.ok()) << r.error;
    expect_same(in, r.entries);
    EXPECT_EQ(encode(r.entries), text);  // stable: saving what was loaded changes nothing
}

TEST(PrefsText, ADamagedLineIsDroppedAndTheLinesAroundItKept) {
    const std::string head = "quellmir-prefs 1\n";
    struct Case {
        const char* what;
        std::string line;  // between two good lines
    };
    const Case cases[] = {
        {"unknown type", "b\tk\t1"},
        {"long type", "ii\tk\t1"},
        {"int with text", "i\titemValue3\tlots"},
        {"int empty", "i\tk\t"},
        {"int too big", "i\tk\t2147483648"},
        {"int with plus", "i\tk\t+1"},
        {"float not a number", "f\tk\tabc"},
        {"float out of range", "f\tk\t1e39"},
        {"float with comma", "f\tk\t0,5"},
        {"unknown escape", "s\tk\ta\\qb"},
        {"short hex escape", "s\tk\t\\x4"},
        {"bad hex escape", "s\tk\t\\xzz"},
        {"lone backslash", "s\tk\tab\\"},
        {"bad escape in key", "s\tk\\\tv"},
        {"raw control byte", "s\tk\ta\x01z"},
        {"raw carriage return", "s\tk\tv\r"},
        {"missing value", "s\tk"},
        {"extra field", "s\tk\tv\tw"},
        {"blank line", ""},
        {"key twice", "i\ta\t9"},
    };
    for (const Case& c : cases) {
        DecodeResult r = decode(head + "i\ta\t1\n" + c.line + "\ns\tz\tlast\nend\t3\n");
        EXPECT_FALSE(r.ok()) << c.what;
        // rfind with position 0 can match only at the start, so this is a prefix test. The same
        // idiom is used for messages and file names further down.
        EXPECT_EQ(r.error.rfind("line 3: ", 0), 0u) << c.what << ": " << r.error;
        EXPECT_EQ(r.dropped_lines, 1u) << c.what;
        EXPECT_EQ(r.entries, (Entries{{"a", int32_t{1}}, {"z", std::string("last")}})) << c.what;
    }
}

// Without the right header nothing is kept, even when a valid entry follows. After a good header,
// entries survive a closing line that is missing, wrong or early. An entry without its newline is
// dropped, since the 12 at the cut could be the start of 123, whereas a closing line without its
// newline is damage that costs no entry.
TEST(PrefsText, AFileThatIsNotWholeKeepsWhatReadsWell) {
    const std::string head = "quellmir-prefs 1\n";
    const Entries one{{"k", int32_t{1}}};
    struct Case {
        const char* what;
        std::string text;
        Entries kept;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"other file", "hello\ni\tk\t1\n", {}},
        {"newer version", "quellmir-prefs 2\ni\tk\t1\nend\t1\n", {}},
        {"no closing line", head + "i\tk\t1\n", one},
        {"count too small", head + "i\tk\t1\ni\tj\t1\nend\t1\n", {{"j", int32_t{1}}, {"k", int32_t{1}}}},
        {"count not a number", head + "i\tk\t1\nend\tx\n", one},
        {"text after closing line", head + "end\t0\ni\tk\t1\n", one},
        {"last line cut short", head + "i\tk\t1\ni\tj\t12", one},
        {"no final newline", head + "i\tk\t1\nend\t1", one},
    };
    for (const Case& c : cases) {
        DecodeResult r = decode(c.text);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error.rfind("line ", 0), 0u) << c.what << ": " << r.error;
        EXPECT_EQ(r.entries, c.kept) << c.what;
    }
    // No entries at all is a valid file as long as the header and a count of 0 are there.
    EXPECT_TRUE(decode(head + "end\t0\n").ok());
}

TEST(PrefsText, EveryCutShortFileIsDamagedAndKeepsOnlyWholeEntries) {
    Entries all = odd_entries();
    std::string text = encode(all);
    // Tries each length from 0 to one byte short of the whole, so losing just the final newline
    // must count as damage too.
    for (size_t n = 0; n < text.size(); ++n) {
        DecodeResult r = decode(std::string_view(text).substr(0, n));
        ASSERT_FALSE(r.ok()) << "cut at byte " << n << " of " << text.size();
        for (const auto& [key, value] : r.entries) {
            auto it = all.find(key);
            ASSERT_NE(it, all.end()) << "cut at " << n << " made up a key";
            // Comparing the encoded forms covers type, sign and value at once. A number or string
            // cut in the middle would still have a known key but a different text.
            ASSERT_EQ(encode({{key, value}}), encode({*it})) << "cut at " << n << " kept part of " << key;
        }
    }
}

TEST(PrefsFile, SavesAndLoadsInANewFolder) {
    TempDir tmp;
    // Neither "a" nor "quellmir" exists yet, so load must cope with a missing folder and save must
    // create both levels.
    fs::path dir = tmp.path / "a" / "quellmir";
    FileBackend b(dir.string());
    EXPECT_TRUE(b.load().empty());  // no file yet: empty, nothing logged as damaged
    ASSERT_TRUE(b.save(odd_entries()));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"prefs.txt"});  // no temporary file left
    struct stat st {};
    ASSERT_EQ(::stat(b.path().c_str(), &st), 0);
    // The mask strips the file type bits. 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FileBackend again(dir.string());
    expect_same(odd_entries(), again.load());
}

// The file under its final name is the truth, even when a leftover holds a complete newer state:
// gold stays 10 although one temporary file says 20. Loading deletes both leftovers and does not
// treat them as damage, so nothing is moved aside.
TEST(PrefsFile, LeftoverTemporaryFileFromACrashIsIgnoredAndRemoved) {
    TempDir dir;
    FileBackend b(dir.str());
    ASSERT_TRUE(b.save({{"gold", int32_t{10}}}));
    // A crash between writing the temporary file and renaming it: whole or cut short.
    std::string next = encode({{"gold", int32_t{20}}});
    write_all(dir.path / "prefs.txt.tmp-Ab12Cd", next);
    write_all(dir.path / "prefs.txt.tmp-Zz99Yy", next.substr(0, next.size() / 2));
    FileBackend after(dir.str());
    Entries e = after.load();
    EXPECT_EQ(e.at("gold"), Value(int32_t{10}));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"prefs.txt"});
    EXPECT_TRUE(after.moved_aside_to().empty());
}

TEST(PrefsFile, KillDuringSavesNeverLosesTheFile) {
    TempDir dir;
    const std::string payload(20000, 'x');  // large enough that a write is not one instant
    // The data value ends with the generation number, so a file mixing two saves would show a
    // number that does not match gen.
    ASSERT_TRUE(FileBackend(dir.str()).save({{"gen", int32_t{0}}, {"data", payload + "0"}}));
    // The generation a whole file on disk holds, read as bytes, without the backend's clean-up
    // of leftover temporary files getting in the writer's way.
    auto stored_gen = [&]() -> int32_t {
        auto d = decode(read_all(dir.path / "prefs.txt"));
        auto it = d.entries.find("gen");
        // A missing file, key or int gives -1, which is below any round's first generation, so the
        // waiting loop simply goes on.
        return it != d.entries.end() && std::holds_alternative<int32_t>(it->second) ? std::get<int32_t>(it->second) : -1;
    };
    for (int round = 0; round < 12; ++round) {
        // Each round's writer counts on from a fresh million, so its first save is seen.
        const int32_t first = (round + 1) * 1000000;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileBackend b(dir.str());
            // The child never leaves this loop, so it does not run the rest of the test or delete
            // the shared folder. Only the signal ends it.
            for (int32_t gen = first;; ++gen) b.save({{"gen", gen}, {"data", payload + std::to_string(gen)}});
        }
        // The kill comes after the writer's first save (on a busy machine it may be slow to
        // start), then at a point that differs from round to round: wherever it lands, the file
        // must be whole.
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stored_gen() < first && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The delay grows from 500 microseconds in round 0 to 17000 in round 11, which spreads the
        // kills over different points of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 1500));
        ::kill(child, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before load runs, since load removes
        // temporary files and must not race with a live writer.
        int status = 0;
        ::waitpid(child, &status, 0);

        QuietLog quiet;
        FileBackend b(dir.str());
        Entries e = b.load();
        ASSERT_TRUE(b.moved_aside_to().empty()) << "round " << round << ": the file was damaged";
        ASSERT_EQ(e.size(), 2u) << "round " << round;
        int32_t gen = std::get<int32_t>(e.at("gen"));
        // Also catches the case where the 30 seconds ran out: the file would then still hold a
        // generation from an earlier round.
        EXPECT_GE(gen, first) << "round " << round << ": the writer never saved";
        EXPECT_EQ(std::get<std::string>(e.at("data")), payload + std::to_string(gen)) << "round " << round;
        // The killed writer may have left a temporary file, and the load above must have cleared
        // it.
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"prefs.txt"}) << "round " << round;
    }
}

// Loading damaged text has three effects, checked for each case: the readable entries stay in
// memory, the original bytes move to a new name, and prefs.txt is gone until the next save. The
// truncated case loses the last 4 bytes of its closing line, so both entries are still whole and 2
// are kept. The garbage case passes its length, 10, because it begins with a NUL.
TEST(PrefsFile, DamagedFileIsMovedAsideAndWhatReadsWellIsKept) {
    std::string good = encode({{"a", int32_t{1}}, {"b", std::string("two")}});
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
    };
    const Case cases[] = {
        {"bad syntax", "quellmir-prefs 1\nthis is not an entry\nend\t0\n", 0},
        {"one bad count among the inventory",
         "quellmir-prefs 1\ns\titem3\tItem_Wood\ni\titemValue3\tlots\ns\tname\tAnn\nend\t3\n", 2},
        {"truncated", good.substr(0, good.size() - 4), 2},
        {"binary garbage", std::string("\x00\xff\x10garbage", 10), 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_all(dir.path / "prefs.txt", c.text);
        QuietLog quiet;
        Prefs p(std::make_unique<FileBackend>(dir.str()));
        EXPECT_EQ(p.entries().size(), c.kept) << c.what;
        // The cast holds because p was built on a FileBackend just above.
        auto& fb = static_cast<FileBackend&>(p.backend());
        ASSERT_FALSE(fb.moved_aside_to().empty()) << c.what;
        EXPECT_EQ(fs::path(fb.moved_aside_to()).filename().string().rfind("prefs.txt.damaged-", 0), 0u)
            << c.what;
        EXPECT_EQ(read_all(fb.moved_aside_to()), c.text) << c.what;  // kept byte for byte
        EXPECT_FALSE(fs::exists(dir.path / "prefs.txt")) << c.what;
        EXPECT_TRUE(quiet.has_error_containing("is damaged")) << c.what;

        p.set_int("fresh", 1);  // the store works on: the next save writes a good file
        ASSERT_TRUE(p.save()) << c.what;
        // A separate backend reads the disk afresh: the entries kept from the damaged file plus
        // "fresh" must all be there.
        EXPECT_EQ(FileBackend(dir.str()).load().size(), c.kept + 1) << c.what;
    }
    // The inventory line that read well and the name survive the bad count beside them.
    TempDir dir;
    write_all(dir.path / "prefs.txt", cases[1].text);
    QuietLog quiet;
    Prefs p(std::make_unique<FileBackend>(dir.str()));
    EXPECT_EQ(p.get_string("item3"), "Item_Wood");
    EXPECT_EQ(p.get_string("name"), "Ann");
    EXPECT_FALSE(p.has("itemValue3"));
}

TEST(PrefsFile, AFolderThatCannotBeWrittenIsToldOnceWithWhere) {
    // A file where the data folder should be: no save can ever land (root or not).
    TempDir dir;
    write_all(dir.path / "data", "a file, not a folder\n");
    std::string data = (dir.path / "data" / "quellmir").string();
    QuietLog quiet;
    Prefs p(std::make_unique<FileBackend>(data));
    p.set_string("name", "Ann");
    EXPECT_EQ(p.untold_save_failure(), "");
    EXPECT_FALSE(p.save());
    // The message names the path component that blocks the save, not the full folder asked for.
    // Further detail may follow, so only the start is compared.
    EXPECT_EQ(p.untold_save_failure().rfind("Saving failed: cannot create " + (dir.path / "data").string(), 0), 0u)
        << p.untold_save_failure();
    p.mark_save_failure_told();
    // The second save fails as well, but once a failure is marked as told it is not offered again.
    EXPECT_FALSE(p.save());
    EXPECT_EQ(p.untold_save_failure(), "");  // once per run
    EXPECT_EQ(p.get_string("name"), "Ann");  // the game plays on with what it has
}

// The second move must not replace the file left by the first. prefs.txt is gone after both loads,
// so the two names found are the two damaged copies. Their contents are joined because which name
// sorts first does not matter here.
TEST(PrefsFile, TwoDamagedFilesInOneSecondKeepBoth) {
    TempDir dir;
    QuietLog quiet;
    write_all(dir.path / "prefs.txt", "first damage\n");
    FileBackend(dir.str()).load();
    write_all(dir.path / "prefs.txt", "second damage\n");
    FileBackend(dir.str()).load();
    auto names = names_in(dir.path);
    ASSERT_EQ(names.size(), 2u);
    std::string both = read_all(dir.path / names[0]) + read_all(dir.path / names[1]);
    EXPECT_NE(both.find("first damage"), std::string::npos);
    EXPECT_NE(both.find("second damage"), std::string::npos);
}

// Here the data folder path itself is an existing file. The failed save must leave three things
// alone: the value in memory, the dirty mark that lets a later save try again, and the file in the
// way.
TEST(PrefsFile, FailedSaveKeepsChangesAndTheOldFile) {
    TempDir dir;
    fs::path blocked = dir.path / "not-a-folder";
    write_all(blocked, "a file where the data folder should be");
    QuietLog quiet;
    Prefs p(std::make_unique<FileBackend>(blocked.string()));
    p.set_int("kept", 5);
    EXPECT_FALSE(p.save());
    EXPECT_TRUE(p.dirty());
    EXPECT_EQ(p.get_int("kept"), 5);
    EXPECT_TRUE(quiet.has_error_containing("cannot save"));
    EXPECT_EQ(read_all(blocked), "a file where the data folder should be");
}

TEST(PrefsFile, DefaultDataFolder) {
    struct Env {
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        std::string want;
    };
    const Env cases[] = {
        {"/data/x", "/home/u", "/data/x/quellmir"},
        {nullptr, "/home/u", "/home/u/.local/share/quellmir"},
        {"", "/home/u", "/home/u/.local/share/quellmir"},
        {"relative/dir", "/home/u", "/home/u/.local/share/quellmir"},  // not absolute: ignored
    };
    // Copies the value into a string, because the pointer from getenv may stop being valid once
    // setenv changes the variable. An unset variable stays distinct from an empty one.
    auto save_env = [](const char* n) -> std::optional<std::string> {
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* n, const std::optional<std::string>& v) {
        if (v) {
            ::setenv(n, v->c_str(), 1);
        } else {
            ::unsetenv(n);
        }
    };
    // Taken before the loop changes anything. The environment belongs to the whole process, so
    // later tests would otherwise see the last case.
    auto old_xdg = save_env("XDG_DATA_HOME"), old_home = save_env("HOME");
    for (const Env& c : cases) {
        restore("XDG_DATA_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        restore("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        // An EXPECT and not an ASSERT, so that a failing case still reaches the two restoring
        // calls below.
        EXPECT_EQ(default_data_dir(), c.want) << (c.xdg ? c.xdg : "(unset)");
    }
    restore("XDG_DATA_HOME", old_xdg);
    restore("HOME", old_home);
}
