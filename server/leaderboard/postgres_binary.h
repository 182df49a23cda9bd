#pragma once
// PostgreSQL's binary forms for the batch statement's arrays and answers: no text to format on
// our side and none to parse on either (a batch's text arrays cost the database a parse of
// every element, and the answer's numbers cost us one each). Values read back are checked for
// their size, not trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard_server {

// One-dimensional arrays as the database's array receive function reads them: text[],
// bigint[] and double precision[]. Elements are never NULL.
std::string binary_array(const std::vector<std::string_view>& items);
std::string binary_array(const std::vector<int64_t>& items);
std::string binary_array(const std::vector<double>& items);

// A bigint or a double precision of a binary answer; nullopt unless it is 8 bytes.
std::optional<int64_t> binary_int8(std::string_view value);
std::optional<double> binary_float8(std::string_view value);

}  // namespace quellmir::leaderboard_server
