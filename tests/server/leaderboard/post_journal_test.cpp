// The log of posts: replayed in order after a crash, a record cut short ending the replay,
// files it does not know refused, one server at a time; and posts merged per row as if
// written one after the other.
#include "post_journal.h"
#include "merged_posts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/log/log.h"
#include "support/temp_dir.h"

using namespace quellmir;
using namespace quellmir::leaderboard_server;
namespace fs = std::filesystem;

namespace {

struct TempDir : quellmir::testing::TempDir {
    TempDir() : quellmir::testing::TempDir("quellmir-lb-journal") {}
};

std::string records_of(std::initializer_list<JournalPost> posts) {
    std::string out;
    for (const JournalPost& p : posts) PostJournal::encode(out, p.game, p.uuid, p.name, p.score, p.day, p.at_ms);
    return out;
}

std::string text(const JournalPost& p) {
    return p.game + "|" + p.uuid + "|" + p.name + "|" + std::to_string(p.score) + "|" + std::to_string(p.day) +
           "|" + std::to_string(p.at_ms);
}

// Opens the log of `db`, returning what it replayed (empty, with `error` set, on failure).
std::vector<std::string> replay(PostJournal& j, const std::string& db, std::string& error) {
    std::vector<std::string> seen;
    if (!j.open(db, [&](JournalPost&& p) { seen.push_back(text(p)); }, error)) return {};
    return seen;
}

}  // namespace

TEST(PostJournal, ReplaysEveryFileLeftOldestFirstAndStopsAtARecordCutShort) {
    platform::log::set_quiet(true);
    TempDir dir;
    const std::string db = (dir.path / "lb.db").string();
    std::string error;
    // Awkward bytes in every field: the records are lengths and bytes, not text to escape.
    const JournalPost a{"qel", "u1", "Ann \t\n\"'\\", 12.5, 20000, 1000};
    const JournalPost b{"", "u2", "", -3, 19990, -7};
    const JournalPost c{"qel", "u1", "Ann Again", 1e300, 20001, 2000};
    std::vector<std::string> files;
    {
        PostJournal j;
        EXPECT_TRUE(replay(j, db, error).empty()) << error;
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_TRUE(j.append(records_of({a, b}), error)) << error;
        ASSERT_TRUE(j.rotate(error)) << error;
        ASSERT_TRUE(j.append(records_of({c}), error)) << error;
        files = j.files();
        // Ends as a crash would: nothing removed.
    }
    ASSERT_EQ(files.size(), 2u);
    // The last write cut short: its record must not be read, nor anything after it taken.
    const std::string torn = records_of({{"qel", "u3", "Cut", 99, 20001, 3000}});
    {
        std::ofstream out(files.back(), std::ios::binary | std::ios::app);
        out << torn.substr(0, torn.size() - 5);
    }
    {
        PostJournal again;
        EXPECT_EQ(replay(again, db, error), (std::vector<std::string>{text(a), text(b), text(c)})) << error;
        // Replayed files go once their posts are stored; the new active file is empty.
        again.remove_retired();
        ASSERT_EQ(again.files().size(), 1u);
        for (const std::string& f : files) EXPECT_FALSE(fs::exists(f)) << f;
        again.remove_all();
        EXPECT_TRUE(again.files().empty());
    }
    PostJournal third;
    EXPECT_TRUE(replay(third, db, error).empty());
    EXPECT_TRUE(error.empty()) << error;
    platform::log::set_quiet(false);
}

// Whatever a crash or a bad disk leaves of a file, replay reads a whole prefix of its posts
// and never anything else: every length it can be cut to, and every byte of it changed.
TEST(PostJournal, ADamagedFileGivesAPrefixOfItsPosts) {
    platform::log::set_quiet(true);
    TempDir dir;
    const std::string db = (dir.path / "lb.db").string();
    const std::vector<JournalPost> posts = {
        {"qel", "u1", "Ann", 12.5, 20000, 1000}, {"qel", "u2", "", 7, 20000, 1100}, {"", "u3", "Cy", -1, 19999, 5}};
    std::vector<std::string> all;
    std::string path, error;
    {
        PostJournal j;
        replay(j, db, error);
        std::string records;
        for (const JournalPost& p : posts) {
            PostJournal::encode(records, p.game, p.uuid, p.name, p.score, p.day, p.at_ms);
            all.push_back(text(p));
        }
        ASSERT_TRUE(j.append(records, error)) << error;
        path = j.files().back();
    }
    std::string whole;
    {
        std::ifstream in(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    constexpr size_t kHeader = 24;
    auto replay_of = [&](const std::string& bytes, std::vector<std::string>& seen) {
        for (const auto& f : fs::directory_iterator(dir.path)) fs::remove(f.path());
        std::ofstream(path, std::ios::binary) << bytes;
        PostJournal j;
        error.clear();
        seen = replay(j, db, error);
        return error.empty();
    };
    auto is_prefix = [&](const std::vector<std::string>& seen) {
        return seen.size() <= all.size() && std::equal(seen.begin(), seen.end(), all.begin());
    };
    std::vector<std::string> seen;
    for (size_t n = 0; n <= whole.size(); ++n) {
        const bool opened = replay_of(whole.substr(0, n), seen);
        // A cut inside the header is a file made just before a crash: nothing in it.
        EXPECT_TRUE(opened) << "cut to " << n << ": " << error;
        EXPECT_TRUE(is_prefix(seen)) << "cut to " << n;
        if (n == whole.size()) {
            EXPECT_EQ(seen, all);
        }
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
        const bool opened = replay_of(bytes, seen);
        if (at < 16) {
            EXPECT_FALSE(opened) << "a changed mark is not a log of posts, byte " << at;
        } else {
            EXPECT_TRUE(opened) << "byte " << at << ": " << error;
            EXPECT_TRUE(is_prefix(seen)) << "byte " << at;
            if (at >= kHeader) {
                EXPECT_LT(seen.size(), all.size()) << "a changed record is not read, byte " << at;
            }
        }
    }
    platform::log::set_quiet(false);
}

TEST(PostJournal, RefusesAFileItDoesNotKnowAndASecondServer) {
    platform::log::set_quiet(true);
    TempDir dir;
    const std::string db = (dir.path / "lb.db").string();
    const fs::path foreign = dir.path / "lb.db-posts-7";
    std::ofstream(foreign) << "not a log of posts, but somebody's file\n";
    std::string error;
    {
        PostJournal j;
        replay(j, db, error);
        EXPECT_NE(error.find(foreign.string()), std::string::npos) << error;
        EXPECT_TRUE(fs::exists(foreign)) << "a file not understood is never removed";
    }
    fs::remove(foreign);
    PostJournal first, second;
    error.clear();
    replay(first, db, error);
    ASSERT_TRUE(error.empty()) << error;
    replay(second, db, error);
    EXPECT_NE(error.find("another server has it open"), std::string::npos) << error;
    platform::log::set_quiet(false);
}

TEST(MergedPosts, KeepTheLatestNameTheBestScoreAndWhenItWasFirstReached) {
    constexpr int64_t kAll = -1;
    MergedPosts m(kAll);
    m.add("g", "u", "First", 10, 5, 100);
    m.add("g", "u", "Second", 10, 5, 200);  // a tie: the earlier time stays
    m.add("g", "u", "Third", 4, 6, 300);    // lower, on another day
    m.add("g", "u", "Fourth", 12, 6, 400);
    m.add("g", "v", "Vee", 1, 6, 500);
    std::vector<std::string> rows;
    for (const auto& [key, row] : m.rows())
        rows.push_back(std::get<1>(key) + " " + std::to_string(std::get<2>(key)) + " " + row.name + " " +
                       std::to_string(static_cast<int>(row.score)) + " " + std::to_string(row.at_ms));
    EXPECT_EQ(rows, (std::vector<std::string>{"u -1 Fourth 12 400", "u 5 Second 10 100", "u 6 Fourth 12 400",
                                              "v -1 Vee 1 500", "v 6 Vee 1 500"}));
}
