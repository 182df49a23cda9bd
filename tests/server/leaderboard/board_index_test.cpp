// The boards in memory against a plain model that sorts every player on every read: random
// posts over many days (windows moving forward, old days leaving), names changing, ties, and
// reads at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "board_index.h"

using namespace quellmir::leaderboard_server;

namespace {

struct ModelDay {
    double score;
    int64_t at;
};
struct ModelPlayer {
    std::string name;
    std::map<int64_t, ModelDay> days;  // every day, never forgotten
};

// The rules written the slow way: a window's best is the highest score of its days (the
// earliest reached among equals), the order is score, then time, then identifier.
struct Model {
    std::map<std::string, ModelPlayer> players;

    bool post(const std::string& uuid, const std::string& name, double score, int64_t day, int64_t at) {
        ModelPlayer& p = players[uuid];
        bool changed = p.name != name;
        p.name = name;
        auto it = p.days.find(day);
        if (it == p.days.end()) {
            p.days[day] = {score, at};
            return true;
        }
        if (score > it->second.score) {
            it->second = {score, at};
            return true;
        }
        return changed;
    }

    std::vector<std::pair<ModelDay, std::string>> order(int64_t first_day) const {
        std::vector<std::pair<ModelDay, std::string>> out;
        for (const auto& [uuid, p] : players) {
            std::optional<ModelDay> best;
            for (const auto& [day, d] : p.days)
                if (first_day == kAllTime || day >= first_day)
                    if (!best || d.score > best->score || (d.score == best->score && d.at < best->at))
                        best = d;
            if (best) out.push_back({*best, uuid});
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            if (a.first.score != b.first.score) return a.first.score > b.first.score;
            if (a.first.at != b.first.at) return a.first.at < b.first.at;
            return a.second < b.second;
        });
        return out;
    }
};

// The window the index answers a request with: the next longer one kept.
int64_t kept_first_day(int64_t today, int64_t first_day) {
    int w = BoardIndex::window_for(today, first_day);
    return w < 0 ? kAllTime : today - BoardIndex::kWindows[static_cast<size_t>(w)];
}

}  // namespace

TEST(BoardIndex, MatchesASortOfEveryPlayerAcrossDaysNamesAndTies) {
    std::mt19937 rng(7);
    int64_t today = 20000, at = 20000LL * 86400000;
    BoardIndex index(today);
    Model model;
    const std::string game = "qel";
    const int64_t windows[] = {0, 3, 6, 20, 29, 40};
    int checked = 0;
    for (int step = 0; step < 6000; ++step) {
        if (rng() % 400 == 0) today += 1 + rng() % 3;  // sometimes a quiet stretch of days
        at += rng() % 2;                               // posts in the same millisecond: ties on time too
        std::string uuid = "u" + std::to_string(rng() % 300);
        std::string name = "n" + std::to_string(rng() % 3);
        double score = 1 + rng() % 50;  // few distinct scores: many ties
        int64_t day = rng() % 50 == 0 ? today - static_cast<int64_t>(rng() % 40) : today;
        Post p{game, uuid, name, score, day, at};
        bool index_changes = index.changes(p);
        bool model_changes = model.post(uuid, name, score, day, at);
        if (!index_changes) {
            ASSERT_FALSE(model_changes) << "a post that stores something was skipped";
        } else {
            index.apply({p});  // as the store does once the post is committed
        }

        if (step % 50 != 0) continue;
        for (int64_t back : windows) {
            int64_t first = back == 40 ? kAllTime : today - back;
            auto want = model.order(kept_first_day(today, first));
            int64_t offset = want.empty() ? 0 : static_cast<int64_t>(rng() % want.size());
            auto got = index.top(game, today, first, offset, 10);
            ASSERT_EQ(got.size(), std::min<size_t>(10, want.size() - static_cast<size_t>(offset)));
            for (size_t k = 0; k < got.size(); ++k) {
                const auto& w = want[static_cast<size_t>(offset) + k];
                ASSERT_EQ(got[k].uuid, w.second) << "step " << step << " window " << back << " position "
                                                 << offset + static_cast<int64_t>(k);
                ASSERT_EQ(got[k].score, w.first.score);
                ASSERT_EQ(got[k].name, model.players[w.second].name) << "the name posted last is shown";
            }
            // Ranks: equal scores share the better position; a player outside the window has none.
            std::string who = "u" + std::to_string(rng() % 310);
            auto r = index.rank(game, who, today, first);
            auto mine =
                std::find_if(want.begin(), want.end(), [&](const auto& e) { return e.second == who; });
            ASSERT_EQ(r.has_value(), mine != want.end()) << who;
            if (r) {
                auto better = std::count_if(want.begin(), want.end(),
                                            [&](const auto& e) { return e.first.score > mine->first.score; });
                EXPECT_EQ(r->rank, better + 1);
                EXPECT_EQ(r->entry.score, mine->first.score);
            }
            ++checked;
        }
    }
    EXPECT_GT(today, 20030) << "the run crosses more days than any window keeps";
    EXPECT_GT(checked, 500);
    EXPECT_TRUE(index.top("other", today, kAllTime, 0, 10).empty()) << "games are separate boards";
}

TEST(BoardIndex, WindowsInBetweenAreAnsweredByTheNextLongerOne) {
    struct Case {
        int64_t back;
        int window;
    } cases[] = {{0, 0}, {1, 1}, {6, 1}, {7, 2}, {29, 2}, {30, -1}, {36500, -1}};
    for (const Case& c : cases) EXPECT_EQ(BoardIndex::window_for(100, 100 - c.back), c.window) << c.back;
    EXPECT_EQ(BoardIndex::window_for(100, kAllTime), -1);
}

// A page kept under a top version is served until the version moves: the version must move on
// every change within the top (an entry, a score, a shown name, a new day), and should stay
// put for the posts that land below it, or nothing could be kept on a busy board.
TEST(BoardIndex, TopVersionMovesWithEveryChangeOfTheTopAndOnlyThen) {
    std::mt19937 rng(11);
    int64_t today = 20000, at = 20000LL * 86400000;
    BoardIndex index(today);
    const std::string game = "qel";
    const int64_t windows[] = {0, 6, 29, 40};
    struct Seen {
        uint64_t version = 0;
        std::vector<std::string> rows;
    };
    std::map<int64_t, Seen> seen;
    auto rows_of = [&](int64_t first) {
        std::vector<std::string> rows;
        for (const Entry& e : index.top(game, today, first, 0, kTopTracked))
            rows.push_back(e.uuid + "\t" + e.name + "\t" + std::to_string(e.score));
        return rows;
    };
    int kept = 0, moved = 0;
    for (int step = 0; step < 4000; ++step) {
        if (rng() % 1000 == 0) ++today;
        ++at;
        // 2000 players under a top of 100: most changes are below it; some scores climb into it.
        std::string uuid = "u" + std::to_string(rng() % 2000);
        std::string name = "n" + std::to_string(rng() % 20 == 0 ? rng() % 3 : 0);
        double score = 1 + rng() % 1000 + (rng() % 100 == 0 ? 1000 : 0);
        int64_t day = rng() % 30 == 0 ? today - static_cast<int64_t>(rng() % 35) : today;
        Post p{game, uuid, name, score, day, at};
        if (index.changes(p)) index.apply({p});
        for (int64_t back : windows) {
            int64_t first = back == 40 ? kAllTime : today - back;
            uint64_t v = index.top_version(game, today, first);
            auto rows = rows_of(first);
            Seen& s = seen[back];
            if (step > 0 && v == s.version) {
                ASSERT_EQ(rows, s.rows) << "the top changed under the same version at step " << step
                                        << ", window " << back;
                ++kept;
            } else {
                ++moved;
            }
            s = {v, std::move(rows)};
        }
    }
    EXPECT_GT(today, 20003) << "the run crosses days";
    EXPECT_GT(kept, 3 * moved) << "posts below the top leave its version alone";
}

TEST(BoardIndex, ANewBoardNeverReusesTheVersionOfNoBoard) {
    BoardIndex index(20000);
    uint64_t none = index.top_version("late", 20000, kAllTime);
    index.apply({Post{"late", "u1", "n", 5, 20000, 1}});
    EXPECT_NE(index.top_version("late", 20000, kAllTime), none);
}

// Rows read back from a database that several servers write arrive late, twice, or older
// after newer: whatever the order, the newest version of each row is what the boards show.
TEST(BoardIndex, StoredRowsInAnyOrderOrTwiceShowTheNewestVersions) {
    std::mt19937 rng(5);
    const int64_t today = 20000;
    std::vector<StoredBest> history;
    std::map<std::string, StoredBest> newest;  // per row
    int64_t version = 0;
    for (int step = 0; step < 3000; ++step) {
        StoredBest r;
        r.game = "qel";
        r.uuid = "u" + std::to_string(rng() % 60);
        r.all_time = rng() % 2 == 0;
        r.day = r.all_time ? 0 : today - static_cast<int64_t>(rng() % 35);
        const std::string key = r.uuid + (r.all_time ? "" : "/" + std::to_string(r.day));
        auto it = newest.find(key);
        // A row's versions never lose score; the time moves with a better one; names change.
        const double prev = it == newest.end() ? 0 : it->second.score;
        r.score = prev + static_cast<double>(rng() % 3);
        if (r.score == 0) r.score = 1;
        r.at_ms = it != newest.end() && r.score == prev ? it->second.at_ms : step;
        r.name = "n" + std::to_string(rng() % 4);
        r.version = ++version;
        newest[key] = r;
        history.push_back(r);
    }
    BoardIndex in_order(today), shuffled(today);
    for (const StoredBest& r : history) in_order.apply_stored({r});
    std::vector<StoredBest> mixed = history;
    mixed.insert(mixed.end(), history.begin(), history.begin() + 1000);  // some twice
    std::shuffle(mixed.begin(), mixed.end(), rng);
    for (size_t at = 0; at < mixed.size(); at += 37)
        shuffled.apply_stored({mixed.begin() + static_cast<ptrdiff_t>(at),
                               mixed.begin() + static_cast<ptrdiff_t>(std::min(mixed.size(), at + 37))});
    auto text = [&](BoardIndex& index) {
        std::string out;
        for (int64_t first : {today, today - 6, today - 29, kAllTime}) {
            for (const Entry& e : index.top("qel", today, first, 0, 100))
                out += e.uuid + " " + e.name + " " + std::to_string(e.score) + "\n";
            for (int u = 0; u < 60; u += 7) {
                auto r = index.rank("qel", "u" + std::to_string(u), today, first);
                out += r ? std::to_string(r->rank) + "\n" : "-\n";
            }
        }
        return out;
    };
    const std::string want = text(in_order);
    EXPECT_EQ(text(shuffled), want);
    // The names shown are those of the newest all-time rows.
    for (const Entry& e : in_order.top("qel", today, kAllTime, 0, 100)) EXPECT_EQ(e.name, newest[e.uuid].name);
}
