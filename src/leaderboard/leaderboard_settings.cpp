/*
 * Layers one process-wide pair of address and key: built-in defaults, then non-empty environment
 * values, then non-empty flags, which win because apply_flags runs the first use before it
 * overwrites.
 */
#include "leaderboard/leaderboard_settings.h"

#include <cstdlib>

#include "leaderboard_text/leaderboard_defaults.h"
#include "platform/cli/flags.h"

namespace quellmir::leaderboard {

std::string script_address(std::string base) {
    // A trailing "?" marks a full script address, returned untouched. Otherwise "host:9000//"
    // loses both slashes and becomes "host:9000/leaderboard/addscore.php?".
    if (!base.empty() && base.back() == '?') return base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kAddScorePath;
}

Settings& settings() {
    static Settings s = [] {
        Settings d{kDefaultAddScoreURL, kDefaultPrivateKey};
        // A variable set to nothing counts as unset. The default skips script_address because it
        // already holds the path.
        if (const char* url = std::getenv(kUrlEnv); url && *url) d.add_score_url = script_address(url);
        if (const char* key = std::getenv(kKeyEnv); key && *key) d.private_key = key;
        return d;
    }();
    return s;
}

void add_flags(platform::cli::Flags& flags) {
    flags.add_string(
        "leaderboard-url", "ADDR",
        std::string("leaderboard server, host:port or a full address (default ") + kDefaultHost + ")");
    flags.add_string("leaderboard-key", "KEY", "shared key of posted scores (default: the development key)");
}

void apply_flags(const platform::cli::Flags& flags) {
    std::string url = flags.get_string("leaderboard-url", "");
    if (!url.empty()) settings().add_score_url = script_address(url);
    std::string key = flags.get_string("leaderboard-key", "");
    if (!key.empty()) settings().private_key = key;
}

}  // namespace quellmir::leaderboard
