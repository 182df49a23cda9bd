#pragma once
// Every setting of quellmir-server, with its flag, its environment variable and its default.
// Flags win over the environment; the environment wins over the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/room/limits.h"

namespace quellmir::server {

// The room rules' limits (regions, sizes, rates, room objects) come from the rules library.
struct Settings : platform::room::Limits {
    std::string bind = "127.0.0.1";
    uint16_t port = 7350;
    int threads = 0;  // event loops; 0: one per core the process may run on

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

    int ping_interval_ms = 5000;
    int idle_timeout_ms = 20000;     // silence before a connection counts as dead
    int request_timeout_ms = 5000;   // a connection's HTTP request must be complete by then
    int flush_interval_ms = 10;      // relayed state waits at most this long to share one write; 0: end of round
    size_t max_backlog_bytes = 4 * 1024 * 1024;  // unsent bytes before a reader counts as too slow
    int shutdown_grace_ms = 2000;

    // One node of a cluster sharing its rooms through a Redis store; empty: a server on its own.
    std::string cluster;         // redis://HOST:PORT[/DB]
    std::string public_address;  // ws://HOST:PORT/ as clients reach this node
    std::string node_id;         // unique in the cluster; "" picks host name and process id
    std::string cluster_secret;  // read from --cluster-secret-file; never logged
    int cluster_heartbeat_ms = 250;
    int cluster_expiry_ms = 3000;
    bool cluster_entry_only = false;  // seats no new rooms: every create goes to another node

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
