#pragma once
// The text of a score on the wire and in the hash: general format, at most 7 significant
// digits, no trailing zeros, exponent form from 10,000,000 up ("100", "12.5", "1.234568E+07").
// Always a "." as the decimal separator, whatever the machine's number format, so client and
// server agree on the hashed text.
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::leaderboard {

std::string score_text(double score);

// Reads a score as posted: a plain decimal or exponent number, finite, nothing else around it.
std::optional<double> parse_score(std::string_view text);

}  // namespace quellmir::leaderboard
