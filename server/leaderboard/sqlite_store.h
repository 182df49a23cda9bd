#pragma once
// The SQLite store: one file in WAL mode, one writing connection (writers queue on a mutex
// rather than spin on the database lock) and a pool of reading connections, which WAL lets
// run beside the writer. Every statement is prepared once with parameters; no text from a
// request is ever pasted into SQL.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quellmir::leaderboard_server {

class SqliteStore : public Store {
public:
    // nullptr with `error` set when the file cannot be opened or prepared.
    static std::unique_ptr<SqliteStore> open(const std::string& path, int readers, std::string& error);
    ~SqliteStore() override;

    bool add(const std::string& game, const std::string& uuid, const std::string& name, double score, int64_t day,
             int64_t at_ms) override;
    std::optional<std::vector<Entry>> top(const std::string& game, int64_t first_day, int64_t offset,
                                          int64_t count) override;
    std::optional<std::optional<RankedEntry>> rank(const std::string& game, const std::string& uuid,
                                                   int64_t first_day) override;

    struct Conn;

private:
    SqliteStore() = default;
    class Lease;
    Lease lease_reader();

    std::unique_ptr<Conn> writer_;
    std::vector<std::unique_ptr<Conn>> readers_;
};

}  // namespace quellmir::leaderboard_server
