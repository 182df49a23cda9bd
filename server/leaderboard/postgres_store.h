#pragma once
// The PostgreSQL store, for several servers sharing one database when one machine is not
// enough. The same tables, rules and group commit as the SQLite store; each server keeps one
// writing connection and a pool of reading ones, every statement prepared with parameters.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "group_commit.h"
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
    std::optional<std::vector<Entry>> top(const std::string& game, int64_t first_day, int64_t offset,
                                          int64_t count) override;
    std::optional<std::optional<RankedEntry>> rank(const std::string& game, const std::string& uuid,
                                                   int64_t first_day) override;

    struct Conn;

private:
    PostgresStore() = default;
    Conn& lease_reader(std::unique_lock<std::mutex>& lock);
    void write_batch(const std::vector<PendingAdd*>& batch);

    std::unique_ptr<Conn> writer_;
    std::vector<std::unique_ptr<Conn>> readers_;
    GroupCommit commits_{[this](const std::vector<PendingAdd*>& batch) { write_batch(batch); }};
};

// A connection address with any password replaced by "***", for messages.
std::string redact_conninfo(const std::string& conninfo);

}  // namespace quellmir::leaderboard_server
