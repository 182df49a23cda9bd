#pragma once
// Posts merged per row of the tables, for stores that write many posts in one go (the SQLite
// store's flushes, PostgreSQL's batches): each row once, as the posts written one after the
// other would leave it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace quellmir::leaderboard_server {

// One row of the database as the posts merged into it leave it: posts of one row merged as if
// written one after the other (latest name, best score, the time it was first reached).
struct MergedRow {
    std::string name;
    double score = 0;
    int64_t at_ms = 0;
};

// The rows posts will write, each key (game, uuid, day) once; day `all_time_day` for the
// all-time rows. Kept in key order, so that a flush walks the table's pages in order.
class MergedPosts {
public:
    explicit MergedPosts(int64_t all_time_day) : all_time_day_(all_time_day) {}
    // A post (newer than every post added before) to its day's row and its all-time row.
    void add(std::string_view game, std::string_view uuid, std::string_view name, double score, int64_t day,
             int64_t at_ms);
    bool empty() const { return rows_.empty(); }
    size_t size() const { return rows_.size(); }

    using Key = std::tuple<std::string, std::string, int64_t>;
    const std::map<Key, MergedRow>& rows() const { return rows_; }

private:
    void merge_row(Key key, std::string_view name, double score, int64_t at_ms);
    int64_t all_time_day_;
    std::map<Key, MergedRow> rows_;
};

}  // namespace quellmir::leaderboard_server
