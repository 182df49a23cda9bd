#include "platform/text/shown_text.h"

#include <cstdint>

namespace quellmir::platform::text {
namespace {

// One decoded character: its code point and length, or length 0 for an invalid sequence
// (of which the first byte is then skipped).
struct Decoded {
    uint32_t cp = 0;
    size_t len = 0;
};

Decoded decode(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    const uint8_t c = b(0);
    if (c < 0x80) return {c, 1};
    // A continuation byte, C0 and C1 (always overlong) and F5..FF start no character.
    struct Lead {
        size_t len;
        uint32_t bits, min;
    };
    Lead lead;
    if (c >= 0xc2 && c <= 0xdf) {
        lead = {2, c & 0x1fu, 0x80};
    } else if ((c & 0xf0) == 0xe0) {
        lead = {3, c & 0x0fu, 0x800};
    } else if (c >= 0xf0 && c <= 0xf4) {
        lead = {4, c & 0x07u, 0x10000};
    } else {
        return {};
    }
    const size_t len = lead.len;
    uint32_t cp = lead.bits;
    const uint32_t min = lead.min;
    if (i + len > s.size()) return {};
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xc0) != 0x80) return {};
        cp = (cp << 6) | (b(k) & 0x3fu);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
    return {cp, len};
}

std::optional<TextFault> refused(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return TextFault::Control;
    if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) return TextFault::Bidi;
    return std::nullopt;
}

}  // namespace

std::optional<TextFault> check_shown_text(std::string_view s) {
    std::optional<TextFault> found;
    for (size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        if (d.len == 0) return TextFault::BadUtf8;
        if (!found) found = refused(d.cp);
        i += d.len;
    }
    return found;
}

std::string_view fault_text(TextFault f) {
    switch (f) {
        case TextFault::BadUtf8: return "is not UTF-8";
        case TextFault::Control: return "holds a control character";
        case TextFault::Bidi: return "holds a bidirectional control";
    }
    return "is not shown text";
}

std::string clean_shown_text(std::string_view s, size_t max_bytes) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        if (d.len == 0) {
            ++i;
            continue;
        }
        if (!refused(d.cp)) {
            if (out.size() + d.len > max_bytes) break;
            out.append(s.substr(i, d.len));
        }
        i += d.len;
    }
    return out;
}

std::string_view cut_at_character(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t end = max_bytes;
    // Step back over continuation bytes to the start of the character the cut falls in.
    size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<uint8_t>(s[end]) & 0xc0) == 0x80) {
        --end;
        ++back;
    }
    if ((static_cast<uint8_t>(s[end]) & 0xc0) == 0x80) end = max_bytes;  // not UTF-8 here: cut where asked
    return s.substr(0, end);
}

}  // namespace quellmir::platform::text
