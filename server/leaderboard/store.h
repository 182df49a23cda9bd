#pragma once
// Where scores live. One record per (game, player identifier, day) keeps that player's best
// of the day; one per (game, player identifier) keeps the best of all time. Days are counted
// in UTC since 1970-01-01.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quellmir::leaderboard_server {

struct Entry {
    std::string name;
    double score = 0;
    std::string uuid;
};

struct RankedEntry {
    int64_t rank = 0;
    Entry entry;
};

inline constexpr int64_t kAllTime = INT64_MIN;

// The current UTC day since 1970.
inline int64_t today_by_clock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 86400000;
}

// The day windows served (days before today): today, the last 7 days, the last 30. A request
// for any other window gets the next longer one, beyond 30 days all time, on every store.
inline constexpr std::array<int64_t, 3> kDayWindows = {0, 6, 29};

// The first day of the window served for `days_back`, or kAllTime.
inline int64_t served_first_day(int64_t today, int64_t days_back) {
    for (int64_t w : kDayWindows)
        if (days_back <= w) return today - w;
    return kAllTime;
}

// Positions whose pages a store may let its callers keep (see Store::top_version): every board
// answer starts within them.
inline constexpr int64_t kTopTracked = 100;

class Store {
public:
    virtual ~Store() = default;
    // Keeps `score` if it beats the player's best of `day` or of all time; the name is the one
    // posted last. False when the storage failed (nothing is half written).
    virtual bool add(const std::string& game, const std::string& uuid, const std::string& name, double score,
                     int64_t day, int64_t at_ms) = 0;
    // The same, answering through `done` (perhaps on another thread) once the post is stored
    // or has failed, so that no serving thread waits for a commit. This default stores at once.
    virtual void add_async(std::string game, std::string uuid, std::string name, double score, int64_t day,
                           int64_t at_ms, std::function<void(bool stored)> done) {
        done(add(game, uuid, name, score, day, at_ms));
    }
    // Asks the store to run the answers of posts stored together inside `scope` (see
    // WriteQueue::set_answer_scope); stores that answer each post on its own ignore it.
    virtual void answer_together(std::function<void(const std::function<void()>&)> /*scope*/) {}
    // Players ordered by their best score from `first_day` on (kAllTime: every day), best
    // first; ties go to whoever reached the score first. `today` is the day of the request.
    // nullopt when the storage failed.
    virtual std::optional<std::vector<Entry>> top(const std::string& game, int64_t today, int64_t first_day,
                                                  int64_t offset, int64_t count) = 0;
    // The player's position in that order (1 = best; equal scores share the better position).
    // An empty optional inside: the player has no score in the window.
    // A number that changes whenever the first kTopTracked positions of that board change, read
    // before a page of them so that the page's encoded answer can be kept until it does;
    // nullopt when the store does not track it (every page is then read afresh).
    virtual std::optional<uint64_t> top_version(const std::string& /*game*/, int64_t /*today*/,
                                                int64_t /*first_day*/) {
        return std::nullopt;
    }
    virtual std::optional<std::optional<RankedEntry>> rank(const std::string& game, const std::string& uuid,
                                                           int64_t today, int64_t first_day) = 0;
};

}  // namespace quellmir::leaderboard_server
