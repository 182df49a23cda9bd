#pragma once
// Every setting of quellmir-server, with its flag, its environment variable and its default.
// Flags win over the environment; the environment wins over the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellmir::server {

struct Settings {
    std::string bind = "127.0.0.1";
    uint16_t port = 7350;
    int threads = 0;  // event loops; 0: one per core the process may run on
    std::vector<std::string> regions{"eu", "us", "asia"};  // the first serves clients that name none
    std::string app_id;  // "" accepts every application identity

    int max_players_per_room = 20;
    size_t max_rooms = 10000;
    size_t max_connections = 20000;
    // One address may hold this many connections (0: no limit), so that it cannot fill the
    // table; players behind one home or office address stay well under it.
    size_t max_connections_per_address = 64;
    // Connections beyond the caps that may still ask for /healthz and /metrics, so monitoring
    // answers while the table is full; each address gets at most a quarter of them.
    size_t reserved_http_slots = 16;
    // Peers whose X-Forwarded-For names the client (canonical addresses); from anyone else the
    // header is ignored.
    std::vector<std::string> trusted_proxies;
    size_t max_objects_per_room = 5000;
    // What a master may spawn as room objects: paths, or a prefix ending in "*". This game's bots.
    std::vector<std::string> room_object_templates{"AI/Mos0", "AI/Mos1", "AI/Mos2"};

    size_t max_packet_bytes = 64 * 1024;  // one WebSocket message from a client
    size_t max_name_bytes = 64;           // room, lobby and method names
    size_t max_nickname_bytes = 64;
    size_t max_path_bytes = 256;
    size_t max_blob_bytes = 8 * 1024;     // spawn data, call arguments, one stream update
    size_t max_updates_per_message = 512;

    double max_messages_per_s = 200;  // sustained, per connection
    double max_message_burst = 400;
    double max_bytes_per_s = 256 * 1024;
    double max_byte_burst = 512 * 1024;
    // Refused messages (and bytes) are forgiven at one burst per window; a sender whose refused
    // total passes a burst is dropped. So a brief burst passes, and a sender who keeps on going
    // over the rate by more than a burst per window is dropped, however steadily it sends.
    int flood_window_ms = 10000;

    int ping_interval_ms = 5000;
    int idle_timeout_ms = 20000;     // silence before a connection counts as dead
    int max_keepalive_ms = 60000;    // the longest silence a client may ask for (background keep-alive)
    int request_timeout_ms = 5000;   // a connection's HTTP request must be complete by then
    int flush_interval_ms = 10;      // relayed state waits at most this long to share one write; 0: end of round
    size_t max_backlog_bytes = 4 * 1024 * 1024;  // unsent bytes before a reader counts as too slow
    int shutdown_grace_ms = 2000;

    bool quiet = false;  // only errors and the start and stop lines on stdout
};

struct ParseResult {
    std::optional<Settings> settings;  // none: exit with `exit_code` after printing `message`
    int exit_code = 0;
    std::string message;  // help text (stdout) or the error (stderr)
};

// Reads the environment (QUELLMIR_SERVER_<FLAG>) and then argv.
ParseResult parse_settings(int argc, char** argv, char** envp);
std::string help_text();

}  // namespace quellmir::server
