#pragma once
// Seat tokens: the secret a client shows to take its seat back after a dropped connection.
// Whoever holds one can play as that player, so they come from the system's random source,
// are compared without an early exit, and never reach a log.
#include <cstddef>
#include <string>
#include <string_view>

namespace quellmir::platform::room {

inline constexpr size_t kSeatTokenBytes = 16;  // 128 bits: not guessable within any rate budget

// kSeatTokenBytes from the operating system's random source (getrandom on Linux, the
// browser's crypto source under emscripten).
std::string make_seat_token();

// Equal length and bytes, in a time that depends only on the length.
bool same_token(std::string_view a, std::string_view b);

}  // namespace quellmir::platform::room
