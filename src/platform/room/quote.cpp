/*
 * Turns raw bytes into one printable, quoted ASCII token, escaping quotes and backslashes too so
 * the content cannot end it early.
 */
#include "platform/room/quote.h"

namespace quellmir::platform::room {

std::string quote(std::string_view s, size_t max) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        // Unsigned, since a negative char would index hex out of bounds.
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (s.size() > max) out += "...";
    out += '"';
    return out;
}

}  // namespace quellmir::platform::room
