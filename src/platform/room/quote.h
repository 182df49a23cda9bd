#pragma once
// Outside text (names, samples of bad packets) in a log line goes through quote(), so a
// hostile name cannot forge a line.
#include <string>
#include <string_view>

namespace quellmir::platform::room {

// "..." with control and non-ASCII bytes as \xNN, at most `max` bytes of the input.
std::string quote(std::string_view s, size_t max = 64);

}  // namespace quellmir::platform::room
