#include "leaderboard/leaderboard_settings.h"

#include <cstdlib>

#include "leaderboard/leaderboard_defaults.h"

namespace quellmir::leaderboard {

std::string script_address(std::string base) {
    if (!base.empty() && base.back() == '?') return base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kAddScorePath;
}

Settings& settings() {
    static Settings s = [] {
        Settings d{kDefaultAddScoreURL, kDefaultPrivateKey};
        if (const char* url = std::getenv(kUrlEnv); url && *url) d.add_score_url = script_address(url);
        if (const char* key = std::getenv(kKeyEnv); key && *key) d.private_key = key;
        return d;
    }();
    return s;
}

std::optional<std::string> apply_flags(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i], value;
        bool has_value = false;
        if (auto eq = flag.find('='); flag.rfind("--leaderboard-", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag.resize(eq);
            has_value = true;
        }
        if (flag != "--leaderboard-url" && flag != "--leaderboard-key") {
            rest.push_back(args[i]);
            continue;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) return flag + " needs a value";
            value = args[++i];
        }
        if (value.empty()) return flag + " must not be empty";
        if (flag == "--leaderboard-url") {
            settings().add_score_url = script_address(value);
        } else {
            settings().private_key = value;
        }
    }
    args.swap(rest);
    return std::nullopt;
}

}  // namespace quellmir::leaderboard
