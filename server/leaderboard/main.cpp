// quellmir-leaderboard: the HTTP service of the leaderboard protocol.
#include <cstdio>
#include <cstdlib>

#include "http_server.h"
#include "leaderboard_text/leaderboard_defaults.h"
#include "options.h"
#include "postgres_store.h"
#include "service.h"
#include "sqlite_store.h"

using namespace quellmir::leaderboard_server;

// Exit status: 2 for options that cannot be used, 1 when the database or the listening address
// cannot be opened, 0 after help or a normal stop.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto opt = parse_options(args, std::getenv(quellmir::leaderboard::kKeyEnv), error);
    if (!opt) {
        std::fprintf(stderr, "quellmir-leaderboard: %s\n", error.c_str());
        return 2;
    }
    if (opt->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test; a string with
    // neither prefix goes to SqliteStore.
    bool postgres =
        opt->database.rfind("postgresql://", 0) == 0 || opt->database.rfind("postgres://", 0) == 0;
    std::unique_ptr<Store> store;
    if (postgres) {
        PostgresOptions po;
        // Zero leaves the default of PostgresOptions in place.
        if (opt->db_writers > 0) po.writers = opt->db_writers;
        store = PostgresStore::open(opt->database, error, po);
    } else {
        if (opt->db_writers > 1) {
            std::fprintf(stderr, "quellmir-leaderboard: --db-writers applies to PostgreSQL only: SQLite "
                                 "writes on one connection\n");
            return 2;
        }
        store = SqliteStore::open(opt->database, error);
    }
    if (!store) {
        std::fprintf(stderr, "quellmir-leaderboard: %s\n", error.c_str());
        return 1;
    }
    // A batch of committed posts wakes each serving thread once, not once per post.
    store->answer_together([](const std::function<void()>& answer_all) {
        // Replies made on this thread inside answer_all are held, then posted when batch is
        // destroyed, so it has to be constructed before the call.
        AnswerBatch batch;
        answer_all();
    });
    Service service(*store, opt->key);
    HttpConfig cfg;
    cfg.bind = opt->bind;
    cfg.port = opt->port;
    cfg.threads = opt->threads;
    cfg.cors_origin = opt->cors_origin;
    // The cast would turn a negative number into a huge limit, so these options must be
    // non-negative by now.
    cfg.max_connections = static_cast<size_t>(opt->max_connections);
    cfg.max_connections_per_address = static_cast<size_t>(opt->max_connections_per_address);
    cfg.reserved_http_slots = static_cast<size_t>(opt->reserved_http_slots);
    cfg.request_timeout_ms = opt->request_timeout_ms;
    cfg.trusted_proxies = opt->trusted_proxies;
    cfg.refusal_window_ms = opt->refusal_window_ms;
    auto server = HttpServer::listen(
        cfg,
        [&](std::string_view target, std::function<void(HttpReply)> reply) {
            // The reply is moved into the callback because a post may be answered after this
            // handler has returned.
            service.handle(target, [reply = std::move(reply)](Reply r) {
                reply({r.status, std::move(r.body)});
            });
        },
        error);
    if (!server) {
        std::fprintf(stderr, "quellmir-leaderboard: %s\n", error.c_str());
        return 1;
    }
    // Tests and ./run read this line to learn the port; the key is never printed.
    std::printf("quellmir-leaderboard: listening on %s:%u, database %s\n", opt->bind.c_str(),
                static_cast<unsigned>(server->port()), redact_conninfo(opt->database).c_str());
    // Piped stdout is block-buffered and run() blocks, so without the flush a reader would not see
    // the port until shutdown.
    std::fflush(stdout);
    server->run(true);
    // Posts still being written are answered into the stopped server, which must outlive them.
    store.reset();
    std::printf("quellmir-leaderboard: stopped\n");
    return 0;
}
