#include "sqlite_truncate_guard.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace quellmir::leaderboard_server {
namespace {

// The file format's locking page holds the byte at this offset; SQLite never stores a page
// there but uses its number as a stand-in while swapping two pages.
constexpr uint64_t kPendingByte = 0x40000000;

sqlite3_pcache_methods2 base;
std::atomic<int64_t> skipped{0}, passed{0}, locking_moves{0};

// One connection's cache: SQLite calls a cache's methods from one thread at a time, so the
// bound needs no lock.
struct Guarded {
    sqlite3_pcache* cache = nullptr;
    unsigned locking_page = 0;
    // No page other than the locking page has a number above this.
    unsigned highest = 0;
    // A page may sit on the locking page.
    bool on_locking_page = false;

    void entered(unsigned key) {
        if (key == locking_page)
            on_locking_page = true;
        else
            highest = std::max(highest, key);
    }
};

Guarded* of(sqlite3_pcache* p) { return reinterpret_cast<Guarded*>(p); }

sqlite3_pcache* create(int page_size, int extra_size, int purgeable) {
    auto* g = new (std::nothrow) Guarded;
    if (!g) return nullptr;
    g->cache = base.xCreate(page_size, extra_size, purgeable);
    if (!g->cache) {
        delete g;
        return nullptr;
    }
    g->locking_page = static_cast<unsigned>(kPendingByte / static_cast<unsigned>(page_size) + 1);
    return reinterpret_cast<sqlite3_pcache*>(g);
}

void cachesize(sqlite3_pcache* p, int n) { base.xCachesize(of(p)->cache, n); }
int pagecount(sqlite3_pcache* p) { return base.xPagecount(of(p)->cache); }

sqlite3_pcache_page* fetch(sqlite3_pcache* p, unsigned key, int create_flag) {
    Guarded* g = of(p);
    sqlite3_pcache_page* page = base.xFetch(g->cache, key, create_flag);
    // Without the create flag only a page already counted can come back.
    if (page && create_flag) g->entered(key);
    return page;
}

void unpin(sqlite3_pcache* p, sqlite3_pcache_page* page, int discard) { base.xUnpin(of(p)->cache, page, discard); }

void rekey(sqlite3_pcache* p, sqlite3_pcache_page* page, unsigned old_key, unsigned new_key) {
    Guarded* g = of(p);
    base.xRekey(g->cache, page, old_key, new_key);
    if (old_key == g->locking_page) g->on_locking_page = false;
    if (new_key == g->locking_page) locking_moves.fetch_add(1, std::memory_order_relaxed);
    g->entered(new_key);
}

void truncate(sqlite3_pcache* p, unsigned limit) {
    Guarded* g = of(p);
    const bool locking_page_dropped = g->on_locking_page && g->locking_page >= limit;
    if (g->highest < limit && !locking_page_dropped) {
        skipped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    passed.fetch_add(1, std::memory_order_relaxed);
    base.xTruncate(g->cache, limit);
    if (limit == 0)
        g->highest = 0;
    else
        g->highest = std::min(g->highest, limit - 1);
    if (g->locking_page >= limit) g->on_locking_page = false;
}

void destroy(sqlite3_pcache* p) {
    base.xDestroy(of(p)->cache);
    delete of(p);
}

void shrink(sqlite3_pcache* p) { base.xShrink(of(p)->cache); }

}  // namespace

bool install_sqlite_truncate_guard() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &base) != SQLITE_OK || !base.xCreate) return;
        sqlite3_pcache_methods2 guarded = base;
        guarded.xCreate = create;
        guarded.xCachesize = cachesize;
        guarded.xPagecount = pagecount;
        guarded.xFetch = fetch;
        guarded.xUnpin = unpin;
        guarded.xRekey = rekey;
        guarded.xTruncate = truncate;
        guarded.xDestroy = destroy;
        guarded.xShrink = shrink;
        installed = sqlite3_config(SQLITE_CONFIG_PCACHE2, &guarded) == SQLITE_OK;
    });
    return installed;
}

TruncateGuardStats sqlite_truncate_guard_stats() {
    return {skipped.load(std::memory_order_relaxed), passed.load(std::memory_order_relaxed),
            locking_moves.load(std::memory_order_relaxed)};
}

}  // namespace quellmir::leaderboard_server
