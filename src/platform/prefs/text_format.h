#pragma once
// The preference file's text: readable, line based, and safe for keys and strings of any bytes.
//
//   quellmir-prefs 1
//   f<TAB>audio.volume<TAB>0.75
//   i<TAB>best_score<TAB>1200
//   s<TAB>player name<TAB>Ann\tB\n
//   end<TAB>3
//
// One line per entry in key byte order: type (i int32, f float, s string), key, value. In keys
// and strings a backslash, tab, newline, carriage return and every other byte below 0x20 or
// equal to 0x7f is escaped (\\ \t \n \r \xNN); other bytes, UTF-8 included, are written as
// they are. The closing line carries the entry count, so a file cut short anywhere, even at a
// line end, reads as damaged instead of as fewer preferences.
#include <optional>
#include <string>
#include <string_view>

#include "platform/prefs/prefs.h"

namespace quellmir::platform::prefs {

std::string encode(const Entries& entries);

// Every line that reads well is kept, a damaged one is dropped alone (a bad number, a bad
// escape, a repeated key, a last line cut short); a text without the header line is refused
// whole. `error` names the first fault, so a caller can keep the damaged text aside.
struct DecodeResult {
    Entries entries;
    std::string error;  // empty when the text was whole and valid: "line 3: bad escape \q"
    size_t dropped_lines = 0;
    bool unreadable = false;  // not this format at all: entries is empty
    bool ok() const { return error.empty(); }
};
DecodeResult decode(std::string_view text);

std::string escape(std::string_view raw);
std::optional<std::string> unescape(std::string_view text);

}  // namespace quellmir::platform::prefs
