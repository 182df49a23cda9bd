#pragma once
// The few PostgreSQL text forms the store reads and writes itself: a snapshot as
// pg_current_snapshot() shows it, array literals for the follower's parameters, and rows of
// COPY ... TO STDOUT in text format. Whatever the database sends is checked, not trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard_server {

// "xmin:xmax:xip,...": every transaction below xmax that is not in xip had ended when the
// snapshot was taken; those in xip were still running.
struct PgSnapshot {
    int64_t xmin = 0, xmax = 0;
    std::vector<int64_t> running;
};
std::optional<PgSnapshot> parse_snapshot(std::string_view text);

// {1,2,3}: the transaction ids the follower asks about (the batches' arrays travel in binary
// form, see postgres_binary.h).
std::string number_array(const std::vector<int64_t>& items);

// Splits one row of COPY text format (without its line feed) into `fields`, undoing the
// backslash escapes. False when the row is malformed or holds a NULL.
bool split_copy_row(std::string_view line, std::vector<std::string>& fields);

}  // namespace quellmir::leaderboard_server
