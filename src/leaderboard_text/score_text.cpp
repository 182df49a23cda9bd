#include "leaderboard_text/score_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quellmir::leaderboard {

std::string score_text(double score) {
    char buf[32];
    // %G switches to the exponent form when the exponent reaches the precision, drops
    // trailing zeros and writes at least two exponent digits: the form the protocol fixes.
    // snprintf is locale-dependent only after setlocale, which nothing here calls.
    int n = std::snprintf(buf, sizeof buf, "%.7G", score);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::optional<double> parse_score(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!ok) return std::nullopt;  // also keeps out "inf" and "nan"
    }
    if (text[0] == '+') return std::nullopt;
    // strtod rather than from_chars: the browser build's library has no floating-point
    // from_chars. Nothing here calls setlocale, so the separator is always ".".
    std::string copy(text);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace quellmir::leaderboard
