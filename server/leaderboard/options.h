#pragma once
// Command line and environment of quellmir-leaderboard.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellmir::leaderboard_server {

struct Options {
    std::string bind = "127.0.0.1";
    uint16_t port = 8081;  // 0: any free port (the one chosen is printed)
    std::string database = "quellmir-leaderboard.sqlite3";
    std::string key;  // from --key, else the environment, else the development default
    int threads = 4;  // about the cores given to it: no thread waits for a SQLite commit
    // PostgreSQL's writing connections; 0: the store's default. SQLite writes on one.
    int db_writers = 0;
    // The pages that may read the answers (the browser build served from another origin):
    // "*" any page, an origin such as "https://play.example", or "" for none (same origin only).
    std::string cors_origin = "*";
    // Connection limits (see HttpConfig): in all, per client address, reserved for /healthz.
    int max_connections = 2048;
    int max_connections_per_address = 64;  // 0: no limit
    int reserved_http_slots = 16;
    int request_timeout_ms = 5000;
    std::vector<std::string> trusted_proxies;  // canonical addresses
    // For tests: the window of the refusal log's line limit. A test that must see a flood fall
    // in one window sets it long enough that a busy machine cannot spread the flood over two.
    int refusal_window_ms = 1000;
    bool help = false;
};

// Reads the arguments after the program name; `env_key` is the key from the environment, if
// set. nullopt with `error` on an unknown flag or a bad value.
std::optional<Options> parse_options(const std::vector<std::string>& args, const char* env_key,
                                     std::string& error);

std::string usage();

}  // namespace quellmir::leaderboard_server
