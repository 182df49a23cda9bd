/*
 * Ranks each game's players in sorted trees, one for all time and one per day window, derived from
 * the bests kept with each player. Loading fills the players only, and finish_load then builds the
 * trees. After that, a write first moves the day forward, then changes players and their tree
 * entries under the exclusive lock. An entry is found by its key, so the old key must be worked
 * out before the player's data changes. Reads also move the day forward, then answer under the
 * shared lock.
 */
#include "board_index.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace quellmir::leaderboard_server {

namespace {
// Index of no player: its identifier is the empty text, before every real one (identifiers
// are never empty), so a key made with it counts exactly the players strictly better.
constexpr uint32_t kNobody = std::numeric_limits<uint32_t>::max();
}  // namespace

// Exact ties fall back to the identifier, so two different players never compare equal and neither
// displaces the other in a tree. kNobody is dealt with before the last line because it is no valid
// index into players.
bool BoardIndex::KeyLess::operator()(const Key& a, const Key& b) const {
    if (a.score != b.score) return a.score > b.score;
    if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
    if (a.player == b.player) return false;
    if (a.player == kNobody) return true;
    if (b.player == kNobody) return false;
    return board->players[a.player].uuid < board->players[b.player].uuid;
}

// The comparators hold this board's address, so a Board must stay where it was built; boards_
// keeps it behind a unique_ptr. The window trees start with a null board pointer and are replaced
// here before use.
BoardIndex::Board::Board() : all(KeyLess{this}) {
    for (Tree& t : windows) t = Tree(KeyLess{this});
}

BoardIndex::RwLock::RwLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // With this kind a thread must not take the shared lock again while holding it: a waiting
    // writer would block the second request and itself wait for the first.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
}

BoardIndex::RwLock::~RwLock() { pthread_rwlock_destroy(&lock_); }

BoardIndex::BoardIndex(int64_t today) : today_(today) {}

// Read by a store's own threads while requests move the day on.
int64_t BoardIndex::first_day_kept() const {
    std::shared_lock lock(lock_);
    // With today_ at 100 and 30 days kept this is 71; load_daily drops day 70 and older by the
    // same bound.
    return today_ - kDaysKept + 1;
}
BoardIndex::~BoardIndex() = default;

int BoardIndex::window_for(int64_t today, int64_t first_day) {
    if (first_day == kAllTime) return -1;
    // The first window reaching back far enough wins, which relies on kWindows being in ascending
    // order. A first_day between two windows gets the wider one, and one beyond the last window
    // gets all time.
    int64_t back = today - first_day;
    for (size_t i = 0; i < kWindows.size(); ++i)
        if (back <= kWindows[i]) return static_cast<int>(i);
    return -1;
}

// Creates the board on first use, so the caller must hold the exclusive lock; readers go through
// find_board, which changes nothing.
BoardIndex::Board& BoardIndex::board(std::string_view game) {
    auto it = boards_.find(game);
    if (it == boards_.end()) {
        it = boards_.emplace(std::string(game), std::make_unique<Board>()).first;
        // Versions never repeat across boards: a page kept while the board did not exist
        // (version 0) is not taken for one of the new board.
        for (size_t t = 0; t < kTrees; ++t) top_changed(*it->second, t);
    }
    return *it->second;
}

// Tells whether k sorts at or before the last tracked position. A tree no larger than the tracked
// top counts as wholly within it, which also guarantees that the position read below exists. The
// cached entry is refreshed here, so this too needs the exclusive lock.
bool BoardIndex::in_top(Board& b, size_t t, const Key& k) {
    Tree& tree = b.tree(t);
    if (tree.size() <= static_cast<size_t>(kTopTracked)) return true;
    if (b.top_last_stale[t]) {
        b.top_last[t] = tree.at(static_cast<size_t>(kTopTracked) - 1);
        b.top_last_stale[t] = false;
    }
    return !KeyLess{&b}(b.top_last[t], k);
}

void BoardIndex::top_changed(Board& b, size_t t) {
    // Incremented before use, so the first version is 1 and 0 stays free for a board that does not
    // exist.
    b.top_version[t] = ++versions_;
    b.top_last_stale[t] = true;
}

// An entry after the top's last one changes no position within the top, whether it comes or
// goes: most posts leave the top's version alone.
void BoardIndex::tree_erase(Board& b, size_t t, const Key& k) {
    // The stale mark can be set before the erase, because the last entry is read again only at the
    // next in_top, when the tree has already changed.
    if (in_top(b, t, k)) top_changed(b, t);
    b.tree(t).erase(k);
}

void BoardIndex::tree_insert(Board& b, size_t t, const Key& k) {
    if (in_top(b, t, k)) top_changed(b, t);
    b.tree(t).insert(k);
}

const BoardIndex::Board* BoardIndex::find_board(std::string_view game) const {
    auto it = boards_.find(game);
    return it == boards_.end() ? nullptr : it->second.get();
}

BoardIndex::Player& BoardIndex::player(Board& b, std::string_view uuid, uint32_t& index) {
    auto it = b.by_uuid.find(uuid);
    if (it != b.by_uuid.end()) {
        index = it->second;
        return b.players[index];
    }
    // Players are not removed, so an index stays valid for as long as tree keys and players_by_day
    // refer to it.
    index = static_cast<uint32_t>(b.players.size());
    Player& p = b.players.emplace_back();
    p.uuid = std::string(uuid);
    // The map's key is a view of p.uuid, so the text must be in its final place first and must not
    // change afterwards.
    b.by_uuid.emplace(p.uuid, index);
    return p;
}

std::optional<BoardIndex::Key> BoardIndex::window_key(const Player& p, uint32_t index,
                                                      int64_t first_day) const {
    std::optional<Key> k;
    // Finds the best score from first_day on, the earlier time winning a tie. With 40 on day 95,
    // 70 on day 98 and 55 on day 100, a window from day 96 gives 70 and one from day 99 gives 55.
    for (const DayBest& d : p.days) {
        if (d.day < first_day) continue;
        if (!k || d.score > k->score || (d.score == k->score && d.at_ms < k->at_ms))
            k = Key{d.score, d.at_ms, index};
    }
    return k;
}

std::optional<BoardIndex::Key> BoardIndex::all_key(const Player& p, uint32_t index) const {
    if (!p.has_best) return std::nullopt;
    return Key{p.best, p.best_at, index};
}

void BoardIndex::load_best(std::string_view game, std::string_view uuid, std::string_view name, double score,
                           int64_t at_ms, int64_t version) {
    std::lock_guard lock(lock_);
    Board& b = board(game);
    uint32_t i;
    Player& p = player(b, uuid, i);
    p.name = std::string(name);
    p.best = score;
    p.best_at = at_ms;
    p.best_version = version;
    p.has_best = true;
}

void BoardIndex::load_daily(std::string_view game, std::string_view uuid, int64_t day, double score,
                            int64_t at_ms, int64_t version) {
    std::lock_guard lock(lock_);
    if (day <= today_ - kDaysKept) return;
    // The empty name leaves the loaded name alone, and false keeps the trees untouched until
    // finish_load.
    apply_one(Post{game, uuid, {}, score, day, at_ms, version}, false);
}

void BoardIndex::finish_load() {
    std::lock_guard lock(lock_);
    // Sorting with the board's own comparator gives assign_sorted the order the tree will search
    // by; clearing keys lets the next tree reuse the buffer.
    auto build = [](Tree& t, std::vector<Key>& keys, const KeyLess& less) {
        std::sort(keys.begin(), keys.end(), less);
        t.assign_sorted(keys);
        keys.clear();
    };
    for (auto& [game, bp] : boards_) {
        Board& b = *bp;
        KeyLess less{&b};
        std::vector<Key> keys;
        keys.reserve(b.players.size());
        for (uint32_t i = 0; i < b.players.size(); ++i)
            if (auto k = all_key(b.players[i], i)) keys.push_back(*k);
        build(b.all, keys, less);
        for (size_t w = 0; w < kWindows.size(); ++w) {
            for (uint32_t i = 0; i < b.players.size(); ++i)
                if (auto k = window_key(b.players[i], i, today_ - kWindows[w])) keys.push_back(*k);
            build(b.windows[w], keys, less);
        }
        // The trees were replaced as a whole, so cached last entries and versions from before no
        // longer hold.
        for (size_t t = 0; t < kTrees; ++t) top_changed(b, t);
    }
}

bool BoardIndex::changes(const Post& post) {
    // A post that meets a batch being applied is not held up behind it (a sleep and a wake-up
    // for every serving thread that posts meanwhile): it goes to be written, under the same
    // rules, where a repeat writes nothing. So does the first post of a new day.
    std::shared_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock() || post.day > today_) return true;
    const Board* b = find_board(post.game);
    if (!b) return true;
    auto it = b->by_uuid.find(post.uuid);
    if (it == b->by_uuid.end()) return true;
    const Player& p = b->players[it->second];
    if (p.name != post.name) return true;
    // Equal scores count as no change: against a day's best of 50, a post of 50 returns false and
    // one of 51 returns true.
    for (const DayBest& d : p.days)
        if (d.day == post.day) return post.score > d.score;
    // No row of that day here: a new day, or one older than the days kept (written anyway).
    return true;
}

void BoardIndex::apply(const std::vector<Post>& posts) {
    if (posts.empty()) return;
    int64_t latest = posts.front().day;
    for (const Post& p : posts) latest = std::max(latest, p.day);
    // Comes before the lock because advance takes the same lock itself. Using the latest day of
    // the batch means no post lies ahead of today_ when it is applied.
    advance(latest);
    std::lock_guard lock(lock_);
    for (const Post& p : posts) apply_one(p);
}

void BoardIndex::rename(Board& b, Player& p, uint32_t i, std::string_view name) {
    if (p.name == name) return;
    // The name is not part of a key, so no entry moves; only the versions of the tops that show
    // this player do.
    for (size_t t = 0; t < kTrees; ++t) {
        auto k = t == 0 ? all_key(p, i) : window_key(p, i, today_ - kWindows[t - 1]);
        if (k && in_top(b, t, *k)) top_changed(b, t);
    }
    p.name = std::string(name);
}

void BoardIndex::update_windows(Board& b, const Player& p, uint32_t i,
                                const std::array<std::optional<Key>, kWindows.size()>& before) {
    for (size_t w = 0; w < kWindows.size(); ++w) {
        auto after = window_key(p, i, today_ - kWindows[w]);
        // An unchanged best leaves the tree and its version alone. If a player has 70 from two
        // days ago and posts 60 today, a window covering both days keeps its entry.
        if (before[w] && after && before[w]->score == after->score && before[w]->at_ms == after->at_ms)
            continue;
        if (before[w]) tree_erase(b, w + 1, *before[w]);
        if (after) tree_insert(b, w + 1, *after);
    }
}

void BoardIndex::apply_one(const Post& post, bool trees) {
    Board& b = board(post.game);
    uint32_t i;
    Player& p = player(b, post.uuid, i);
    // Loading daily rows carries no name: the all-time row holds the latest.
    if (!post.name.empty() && p.name != post.name) {
        if (trees)
            rename(b, p, i, post.name);
        else
            p.name = std::string(post.name);
    }

    // Only a strictly better score replaces the best, so a repeated score keeps the time it was
    // first reached. The old entry is erased while p.best and p.best_at still hold its key.
    if (!p.has_best || post.score > p.best) {
        if (p.has_best && trees) tree_erase(b, 0, Key{p.best, p.best_at, i});
        p.best = post.score;
        p.best_at = post.at_ms;
        p.has_best = true;
        if (trees) tree_insert(b, 0, Key{p.best, p.best_at, i});
    }

    // The all-time best above has already taken the post into account, whatever its day.
    if (post.day <= today_ - kDaysKept) return;  // too old for any window kept
    auto d = std::find_if(p.days.begin(), p.days.end(), [&](const DayBest& x) { return x.day == post.day; });
    if (d != p.days.end() && post.score <= d->score) return;

    std::array<std::optional<Key>, kWindows.size()> before;
    if (trees)
        for (size_t w = 0; w < kWindows.size(); ++w) before[w] = window_key(p, i, today_ - kWindows[w]);
    if (d != p.days.end()) {
        d->score = post.score;
        d->at_ms = post.at_ms;
        d->version = post.version;
    } else {
        auto at =
            std::find_if(p.days.begin(), p.days.end(), [&](const DayBest& x) { return x.day > post.day; });
        p.days.insert(at, DayBest{post.day, post.score, post.at_ms, post.version});
        // Reached only when the player had no score for that day, so a player is listed once per
        // day.
        b.players_by_day[post.day].push_back(i);
    }
    if (trees) update_windows(b, p, i, before);
}

void BoardIndex::apply_stored(const std::vector<StoredBest>& rows) {
    if (rows.empty()) return;
    int64_t latest = today_;
    for (const StoredBest& r : rows)
        if (!r.all_time) latest = std::max(latest, r.day);
    // The day moves first, under its own locking; the rows then go in under a single exclusive
    // lock.
    advance(latest);
    std::lock_guard lock(lock_);
    for (const StoredBest& r : rows) apply_stored_one(r);
}

void BoardIndex::apply_stored_one(const StoredBest& row) {
    Board& b = board(row.game);
    uint32_t i;
    Player& p = player(b, row.uuid, i);
    if (row.all_time) {
        // The version decides here, not the score, so a newer row can also lower a best. An equal
        // version is a row already applied.
        if (p.has_best && row.version <= p.best_version) return;
        rename(b, p, i, row.name);
        if (!p.has_best || p.best != row.score || p.best_at != row.at_ms) {
            if (p.has_best) tree_erase(b, 0, Key{p.best, p.best_at, i});
            p.best = row.score;
            p.best_at = row.at_ms;
            p.has_best = true;
            tree_insert(b, 0, Key{p.best, p.best_at, i});
        }
        // Recorded even when score and time were the same, so that an older row arriving later is
        // still refused.
        p.best_version = row.version;
        return;
    }
    if (row.day <= today_ - kDaysKept) return;
    auto d = std::find_if(p.days.begin(), p.days.end(), [&](const DayBest& x) { return x.day == row.day; });
    if (d != p.days.end() && row.version <= d->version) return;
    std::array<std::optional<Key>, kWindows.size()> before;
    // Taken before the day's row is changed, since these keys are the only way to find the entries
    // now in the trees.
    for (size_t w = 0; w < kWindows.size(); ++w) before[w] = window_key(p, i, today_ - kWindows[w]);
    if (d != p.days.end()) {
        d->score = row.score;
        d->at_ms = row.at_ms;
        d->version = row.version;
    } else {
        auto at = std::find_if(p.days.begin(), p.days.end(), [&](const DayBest& x) { return x.day > row.day; });
        p.days.insert(at, DayBest{row.day, row.score, row.at_ms, row.version});
        b.players_by_day[row.day].push_back(i);
    }
    update_windows(b, p, i, before);
}

void BoardIndex::advance(int64_t today) {
    {
        // Nearly every call finds the day unchanged and needs only the shared lock. It is released
        // before the exclusive one is requested, as holding both would deadlock; advance_locked
        // checks again because another thread may have moved the day in between.
        std::shared_lock lock(lock_);
        if (today <= today_) return;
    }
    std::lock_guard lock(lock_);
    advance_locked(today);
}

void BoardIndex::advance_locked(int64_t today) {
    if (today <= today_) return;
    // Once a day: the players who scored on the days leaving a window get their window best
    // again from the days they keep. The cost follows those players, not the board.
    const int64_t old = today_;
    for (auto& [game, bp] : boards_) {
        Board& b = *bp;
        for (size_t w = 0; w < kWindows.size(); ++w) {
            std::unordered_set<uint32_t> leaving;
            // The days leaving run from the old first day up to, but not including, the new one:
            // with a window value of 6, going from 100 to 101 drops day 94. The set keeps a player
            // with several such days from being handled twice.
            for (auto it = b.players_by_day.lower_bound(old - kWindows[w]);
                 it != b.players_by_day.end() && it->first < today - kWindows[w]; ++it)
                leaving.insert(it->second.begin(), it->second.end());
            for (uint32_t i : leaving) {
                const Player& p = b.players[i];
                // The old first day rebuilds the key the tree holds now, which needs the leaving
                // days still in p.days; they are trimmed only after all windows are done.
                auto before = window_key(p, i, old - kWindows[w]);
                auto after = window_key(p, i, today - kWindows[w]);
                if (before) b.windows[w].erase(*before);
                if (after) b.windows[w].insert(*after);
            }
            // One version change covers the whole move, so the trees above are changed directly
            // rather than through tree_erase and tree_insert.
            top_changed(b, w + 1);
        }
        // Days no window looks at any more.
        const int64_t first_kept = today - kDaysKept + 1;
        for (auto it = b.players_by_day.begin(); it != b.players_by_day.end() && it->first < first_kept;) {
            for (uint32_t i : it->second) {
                auto& days = b.players[i].days;
                days.erase(std::remove_if(days.begin(), days.end(),
                                          [&](const DayBest& x) { return x.day < first_kept; }),
                           days.end());
            }
            it = b.players_by_day.erase(it);
        }
    }
    today_ = today;
}

std::vector<Entry> BoardIndex::top(std::string_view game, int64_t today, int64_t first_day, int64_t offset,
                                   int64_t count) {
    advance(today);
    std::shared_lock lock(lock_);
    std::vector<Entry> out;
    const Board* b = find_board(game);
    if (!b || offset < 0 || count <= 0) return out;
    int w = window_for(today, first_day);
    const Tree& t = w < 0 ? b->all : b->windows[static_cast<size_t>(w)];
    if (static_cast<uint64_t>(offset) >= t.size()) return out;
    // Bounded by what is left after offset, so a huge count reserves no more than the board can
    // fill. The check above keeps the difference positive.
    out.reserve(static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(t.size()) - offset)));
    t.for_each_from(static_cast<size_t>(offset), static_cast<size_t>(count), [&](const Key& k) {
        const Player& p = b->players[k.player];
        out.push_back({p.name, k.score, p.uuid});
    });
    return out;
}

uint64_t BoardIndex::top_version(std::string_view game, int64_t today, int64_t first_day) {
    advance(today);
    std::shared_lock lock(lock_);
    const Board* b = find_board(game);
    if (!b) return 0;
    int w = window_for(today, first_day);
    // window_for gives -1 for all time, so adding one yields slot 0 for it and the following slots
    // for the windows.
    return b->top_version[static_cast<size_t>(w + 1)];
}

std::optional<RankedEntry> BoardIndex::rank(std::string_view game, std::string_view uuid, int64_t today,
                                            int64_t first_day) {
    advance(today);
    std::shared_lock lock(lock_);
    const Board* b = find_board(game);
    if (!b) return std::nullopt;
    auto it = b->by_uuid.find(uuid);
    if (it == b->by_uuid.end()) return std::nullopt;
    const Player& p = b->players[it->second];
    int w = window_for(today, first_day);
    // Measured from today_, the day the trees stand at, so the key matches the player's entry even
    // if the caller's today is older.
    auto k =
        w < 0 ? all_key(p, it->second) : window_key(p, it->second, today_ - kWindows[static_cast<size_t>(w)]);
    if (!k) return std::nullopt;
    const Tree& t = w < 0 ? b->all : b->windows[static_cast<size_t>(w)];
    // Equal scores share the better position: count only the strictly better.
    size_t above = t.order_of_key(Key{k->score, std::numeric_limits<int64_t>::min(), kNobody});
    return RankedEntry{static_cast<int64_t>(above) + 1, {p.name, k->score, p.uuid}};
}

}  // namespace quellmir::leaderboard_server
