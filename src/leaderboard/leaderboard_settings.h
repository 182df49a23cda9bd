#pragma once
// The leaderboard's base address and shared key: settings of the game, from the command line
// (--leaderboard-url, --leaderboard-key) or the environment (QUELLMIR_LEADERBOARD_URL,
// QUELLMIR_LEADERBOARD_KEY), defaulting to the local server that ./run starts. The key is
// never logged.
#include <string>

namespace quellmir::platform::cli {
class Flags;
}

namespace quellmir::leaderboard {

struct Settings {
    std::string add_score_url;  // base address, path and "?" included
    std::string private_key;
};

// The process-wide settings that new leaderboard clients start from; the first use reads the
// environment.
Settings& settings();

// Declares the two flags on a program's flag set, and applies what was given after parsing.
void add_flags(platform::cli::Flags& flags);
void apply_flags(const platform::cli::Flags& flags);

// A base address as configured ("host:port", "http://host:port/", or a full script address)
// turned into the script address the requests are appended to.
std::string script_address(std::string base);

}  // namespace quellmir::leaderboard
