#pragma once
// The server's log: one line per event on stdout, "time event key=value ...", written whole
// under a lock so the lines of different loops never interleave. Outside text (names,
// samples of bad packets) goes through quote(), so a hostile name cannot forge a line.
#include <string>
#include <string_view>

#include "platform/room/quote.h"

namespace quellmir::server::log {

void set_quiet(bool quiet);  // keeps errors and the start and stop lines only
void info(std::string_view line);
void notice(std::string_view line);  // printed even when quiet: start, stop
void error(std::string_view line);
// "..." with control and non-ASCII bytes as \xNN, at most `max` bytes of the input.
using platform::room::quote;

}  // namespace quellmir::server::log
