#pragma once
// Splitting a request target into its path and its query pairs. Values stay as sent: which
// of them are URL-decoded is the protocol's choice (only the player name is encoded).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmir::leaderboard_server {

struct Target {
    std::string_view path;
    std::vector<std::pair<std::string_view, std::string_view>> params;  // raw, in order

    // The raw value of `key`, or nullopt when absent.
    std::optional<std::string_view> get(std::string_view key) const;
};

struct TargetError {
    std::string reason;
};

inline constexpr size_t kMaxParams = 16;

// Fails on a duplicate key (two values would make the hash ambiguous), an empty key, or more
// than kMaxParams pairs. Empty segments ("a=1&&b=2") are skipped.
std::optional<Target> parse_target(std::string_view target, TargetError& error);

}  // namespace quellmir::leaderboard_server
