/*
 * Builds outgoing WebSocket frames in memory, keeping no state between calls. append_frame grows
 * the buffer once, then has write_header fill the front of the new space and copies the payload
 * behind it, so several frames can queue in one string. close_payload makes only a Close frame's
 * body.
 */
#include "ws_frame.h"

namespace quellmir::server::ws {

void write_header(char* dst, Opcode op, size_t len, bool masked, uint32_t key) {
    dst[0] = static_cast<char>(0x80 | static_cast<uint8_t>(op));
    const char m = masked ? char(0x80) : char(0);
    size_t n;
    if (len < 126) {
        dst[1] = static_cast<char>(m | static_cast<char>(len));
        n = 2;
    } else if (len <= 0xffff) {
        // Lengths go high byte first: 300 is written as 126, 0x01, 0x2c.
        dst[1] = static_cast<char>(m | 126);
        dst[2] = static_cast<char>(len >> 8);
        dst[3] = static_cast<char>(len);
        n = 4;
    } else {
        dst[1] = static_cast<char>(m | 127);
        for (int i = 0; i < 8; ++i) dst[2 + i] = static_cast<char>(uint64_t(len) >> (56 - 8 * i));
        n = 10;
    }
    if (masked) std::memcpy(dst + n, &key, 4);
}

void append_frame(std::string& out, Opcode op, std::string_view payload, bool masked, uint32_t key) {
    size_t h = header_size(payload.size(), masked);
    size_t at = out.size();
    out.resize(at + h + payload.size());
    write_header(out.data() + at, op, payload.size(), masked, key);
    char* p = out.data() + at + h;
    std::memcpy(p, payload.data(), payload.size());
    if (masked) {
        char k[4];
        // Copied in memory order, as write_header does, so the mask matches the header on any byte
        // order.
        std::memcpy(k, &key, 4);
        for (size_t i = 0; i < payload.size(); ++i) p[i] ^= k[i & 3];
    }
}

// With the two code bytes, 123 reason bytes reach the 125-byte control frame limit. A three-byte
// character at bytes 122 to 124 moves the cut back to 122.
std::string close_payload(uint16_t code, std::string_view reason) {
    std::string p;
    p.push_back(static_cast<char>(code >> 8));
    p.push_back(static_cast<char>(code));
    // A close reason is at most 123 bytes; cut at a UTF-8 boundary so the peer does not fail it.
    size_t n = std::min<size_t>(reason.size(), 123);
    while (n > 0 && n < reason.size() && (static_cast<uint8_t>(reason[n]) & 0xc0) == 0x80) --n;
    p.append(reason.substr(0, n));
    return p;
}

}  // namespace quellmir::server::ws
