#pragma once
// The boards in memory, beside the durable store: for each game, every player's best of all
// time and of the day windows kept (today, 7 days, 30 days) in order-statistic trees, so that
// a rank and a page at any depth cost a logarithmic walk instead of a scan of the board. The
// store rebuilds it from its tables at start and applies each post once it is committed (or,
// where other servers write the same tables, each stored row as read back, by its version);
// every read is answered from here.
#include <pthread.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ranked_set.h"
#include "store.h"

namespace quellmir::leaderboard_server {

struct Post {
    std::string_view game, uuid, name;
    double score = 0;
    int64_t day = 0, at_ms = 0;
    int64_t version = 0;  // the stored row's version when loading (see StoredBest)
};

// A best as the database holds it after a write: state, not a post. Versions of one row only
// grow, so a row applied again, or an older version read late, changes nothing.
struct StoredBest {
    std::string game, uuid, name;  // the name counts on the all-time row only (the latest)
    bool all_time = false;
    int64_t day = 0;
    double score = 0;
    int64_t at_ms = 0;
    int64_t version = 0;
};

class BoardIndex {
public:
    // A tree for each day window served (see served_first_day).
    static constexpr std::array<int64_t, 3> kWindows = kDayWindows;
    static constexpr int64_t kDaysKept = 30;

    explicit BoardIndex(int64_t today);
    ~BoardIndex();
    BoardIndex(const BoardIndex&) = delete;
    BoardIndex& operator=(const BoardIndex&) = delete;

    // Loading at start, before any request: a player's all-time row, then its daily rows (only
    // the last kDaysKept days are kept), then finish_load, which builds the trees.
    void load_best(std::string_view game, std::string_view uuid, std::string_view name, double score,
                   int64_t at_ms, int64_t version = 0);
    void load_daily(std::string_view game, std::string_view uuid, int64_t day, double score, int64_t at_ms,
                    int64_t version = 0);
    void finish_load();

    // The oldest day whose rows load_daily keeps (and whose posts the windows hold).
    int64_t first_day_kept() const;

    // False when the post would store nothing: neither a better score of its day nor a new
    // name (the game reposts the same score every ten seconds). True, to be safe, when posts
    // are being applied at that moment or the post's day is new here.
    bool changes(const Post& p);
    // Posts committed to the store, in commit order.
    void apply(const std::vector<Post>& posts);
    // Rows read back from a store that other servers write too, in any order: each replaces
    // what is kept for its row when its version is newer. Applied under one lock, so no read
    // sees part of them.
    void apply_stored(const std::vector<StoredBest>& rows);

    std::vector<Entry> top(std::string_view game, int64_t today, int64_t first_day, int64_t offset,
                           int64_t count);
    std::optional<RankedEntry> rank(std::string_view game, std::string_view uuid, int64_t today,
                                    int64_t first_day);
    // A number that changes whenever the first kTopTracked positions of that board change
    // (an entry, a score or a shown name), so that an encoded top page can be kept until then.
    // Read it before the page it stands for.
    uint64_t top_version(std::string_view game, int64_t today, int64_t first_day);

    // The window kept that answers `first_day` on `today`: an index into kWindows, or -1 for
    // all time.
    static int window_for(int64_t today, int64_t first_day);

private:
    struct DayBest {
        int64_t day;
        double score;
        int64_t at_ms;
        int64_t version;
    };
    struct Player {
        std::string uuid, name;
        double best = 0;
        int64_t best_at = 0;
        int64_t best_version = 0;
        bool has_best = false;
        std::vector<DayBest> days;  // the last kDaysKept days with a score, oldest first
    };
    // Board order: better score first, then who reached it first, then identifier.
    struct Key {
        double score;
        int64_t at_ms;
        uint32_t player;
    };
    struct Board;
    struct KeyLess {
        const Board* board = nullptr;
        bool operator()(const Key& a, const Key& b) const;
    };
    using Tree = RankedSet<Key, KeyLess>;
    static constexpr size_t kTrees = 1 + kWindows.size();  // all time, then each window
    struct Board {
        std::deque<Player> players;  // stable addresses: by_uuid's keys point into them
        std::unordered_map<std::string_view, uint32_t> by_uuid;
        std::map<int64_t, std::vector<uint32_t>> players_by_day;  // who scored on each day kept
        Tree all;
        std::array<Tree, kWindows.size()> windows;
        // Per tree: its top's version, and its entry at position kTopTracked - 1 (recomputed
        // after a change of the top), which tells a change below the top from one within it.
        std::array<uint64_t, kTrees> top_version{};
        std::array<Key, kTrees> top_last{};
        std::array<bool, kTrees> top_last_stale{};
        Board();
        Tree& tree(size_t t) { return t == 0 ? all : windows[t - 1]; }
    };

    // Readers share the lock and a writer waits only for the reads under way: new readers
    // queue behind a waiting writer, so a stream of reads never starves the posts.
    class RwLock {
    public:
        RwLock();
        ~RwLock();
        void lock() { pthread_rwlock_wrlock(&lock_); }
        void unlock() { pthread_rwlock_unlock(&lock_); }
        void lock_shared() { pthread_rwlock_rdlock(&lock_); }
        bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
        void unlock_shared() { pthread_rwlock_unlock(&lock_); }

    private:
        pthread_rwlock_t lock_;
    };

    Board& board(std::string_view game);
    // Tree changes go through these, so that a change within a top moves its version.
    bool in_top(Board& b, size_t t, const Key& k);
    void top_changed(Board& b, size_t t);
    void tree_erase(Board& b, size_t t, const Key& k);
    void tree_insert(Board& b, size_t t, const Key& k);
    const Board* find_board(std::string_view game) const;
    Player& player(Board& b, std::string_view uuid, uint32_t& index);
    std::optional<Key> window_key(const Player& p, uint32_t index, int64_t first_day) const;
    std::optional<Key> all_key(const Player& p, uint32_t index) const;
    // Without trees while loading: finish_load builds them in one sorted pass.
    void apply_one(const Post& p, bool trees = true);
    void apply_stored_one(const StoredBest& row);
    // The shown name is part of every top the player stands in.
    void rename(Board& b, Player& p, uint32_t index, std::string_view name);
    // Moves the player's window entries after a change of its days.
    void update_windows(Board& b, const Player& p, uint32_t index,
                        const std::array<std::optional<Key>, kWindows.size()>& before);
    // Moves every window forward to `today` (only ever forward).
    void advance(int64_t today);
    void advance_locked(int64_t today);

    mutable RwLock lock_;
    int64_t today_;
    uint64_t versions_ = 0;  // the last top version handed out, on any board
    std::map<std::string, std::unique_ptr<Board>, std::less<>> boards_;
};

}  // namespace quellmir::leaderboard_server
