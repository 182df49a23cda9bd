#pragma once
// The PostgreSQL store, for several servers sharing one database when one machine is not
// enough. The same tables and rules as the SQLite store; each server keeps a pool of
// connections, every statement prepared with parameters. A post is one statement (atomic by
// itself), so posts run side by side and the database orders them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.h"

typedef struct pg_conn PGconn;

namespace quellmir::leaderboard_server {

class PostgresStore : public Store {
public:
    // `conninfo` is a postgresql:// address. nullptr with `error` (never showing a password)
    // when it cannot connect or set up the tables.
    static std::unique_ptr<PostgresStore> open(const std::string& conninfo, int readers, std::string& error);
    ~PostgresStore() override;

    bool add(const std::string& game, const std::string& uuid, const std::string& name, double score,
             int64_t day, int64_t at_ms) override;
    std::optional<std::vector<Entry>> top(const std::string& game, int64_t today, int64_t first_day,
                                          int64_t offset, int64_t count) override;
    std::optional<std::optional<RankedEntry>> rank(const std::string& game, const std::string& uuid,
                                                   int64_t today, int64_t first_day) override;

    struct Conn;

private:
    PostgresStore() = default;
    Conn& lease(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<Conn> writer_;  // only while the tables are set up
    std::vector<std::unique_ptr<Conn>> pool_;
};

// A connection address with any password replaced by "***", for messages.
std::string redact_conninfo(const std::string& conninfo);

}  // namespace quellmir::leaderboard_server
