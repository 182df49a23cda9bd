#pragma once
// The leaderboard's base address and shared key: settings of the game, read from the
// environment and the command line, defaulting to the local server that ./run starts. The
// key is never logged.
#include <optional>
#include <string>
#include <vector>

namespace quellmir::leaderboard {

struct Settings {
    std::string add_score_url;  // base address, path and "?" included
    std::string private_key;
};

// The process-wide settings; the first use reads the environment.
Settings& settings();

// Takes --leaderboard-url ADDR and --leaderboard-key KEY (or --flag=value) out of `args`,
// leaving the rest for the caller. An error text when a flag has no value.
std::optional<std::string> apply_flags(std::vector<std::string>& args);

// A base address as configured ("host:port", "http://host:port/", or a full script address)
// turned into the script address the requests are appended to.
std::string script_address(std::string base);

}  // namespace quellmir::leaderboard
