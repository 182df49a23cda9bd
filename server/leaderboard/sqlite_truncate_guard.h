#pragma once
// SQLite's own page cache, with its truncations skipped when there is nothing to drop.
//
// At the end of every transaction the pager truncates its cache to the database's size, and
// the default cache walks its whole hash table whenever the highest page number it has ever
// held lies far past that size. The b-tree's balancing swaps two pages' numbers through the
// locking page (the page holding byte 1 GiB, page 262145 with 4 KiB pages) as a stand-in, which
// leaves that number as the highest seen: every commit after a page split then walked the
// whole cache (7 to 9 % of a post's CPU with the 128 MB cache of a board of a million).
//
// The guard keeps its own bound of the page numbers in each cache, with the locking page apart
// (a page sits there only between two renumberings), and hands a truncation to the default cache
// only when a page can lie at or past the limit. Everything else passes straight through.
#include <cstdint>

namespace quellmir::leaderboard_server {

// Installs the guard for every connection of the process. Only possible before SQLite's first
// use; false (and SQLite's own cache in place) when it is too late. Repeated calls do nothing
// and answer the same.
bool install_sqlite_truncate_guard();

struct TruncateGuardStats {
    int64_t truncations_skipped = 0;
    int64_t truncations_passed = 0;
    // Renumberings onto the locking page (the stand-in of a swap).
    int64_t locking_page_moves = 0;
};

// Totals over every cache of the process since the guard was installed.
TruncateGuardStats sqlite_truncate_guard_stats();

}  // namespace quellmir::leaderboard_server
