// Builds a large board for bench/leaderboard_load.sh quickly: writes players p1..pN (see
// leaderboard_players.h) straight into a new database through the server's own tables and
// rules, before the server starts. One day's rows, dated today, on the board without game.
//
//   leaderboard_fill --db PATH --players 1000000
//   leaderboard_fill --copy --players 1000000     (PostgreSQL: COPY text of the two tables on stdout)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "leaderboard_players.h"
#include "sqlite_store.h"

using namespace quellmir;

int main(int argc, char** argv) {
    std::string db;
    int players = 0;
    bool copy = false;
    for (int i = 1; i < argc; ++i) {
        std::string f = argv[i];
        if (f == "--copy") {
            copy = true;
        } else if (f == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (f == "--players" && i + 1 < argc) {
            players = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: leaderboard_fill (--db PATH | --copy) --players N\n");
            return 2;
        }
    }
    if (players <= 0 || (db.empty() && !copy)) {
        std::fprintf(stderr, "usage: leaderboard_fill (--db PATH | --copy) --players N\n");
        return 2;
    }
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t today = now / 86400000;
    if (copy) {
        // Tab-separated rows for "COPY daily_best FROM STDIN" then, after a line "\.", for best.
        for (int table = 0; table < 2; ++table) {
            for (int i = 1; i <= players; ++i) {
                std::string uuid = bench::player_id(i);
                if (table == 0)
                    std::printf("\t%s\t%lld\t%s\t%d\t%lld\n", uuid.c_str(), static_cast<long long>(today),
                                bench::player_name(uuid).c_str(), bench::expected_score(i),
                                static_cast<long long>(now - players + i));
                else
                    std::printf("\t%s\t%s\t%d\t%lld\n", uuid.c_str(), bench::player_name(uuid).c_str(),
                                bench::expected_score(i), static_cast<long long>(now - players + i));
            }
            std::printf("\\.\n");
        }
        return 0;
    }
    int next = 1;
    std::string error;
    bool ok = leaderboard_server::SqliteStore::import(
        db,
        [&](leaderboard_server::ImportRow& r) {
            if (next > players) return false;
            r.game.clear();
            r.uuid = bench::player_id(next);
            r.name = bench::player_name(r.uuid);
            r.score = bench::expected_score(next);
            r.day = today;
            r.at_ms = now - players + next;
            ++next;
            return true;
        },
        error);
    if (!ok) {
        std::fprintf(stderr, "leaderboard_fill: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
