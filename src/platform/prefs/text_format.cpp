/*
 * Turns a map of typed entries into line-based text and back. encode() writes a header, one
 * tab-separated line per entry and a closing count, passing keys and strings through escape() so
 * that raw tabs and newlines occur only as separators. decode() relies on that: it cuts the text
 * at newlines, then at tabs, and unescapes only the separate fields. It recovers what it can,
 * recording the first fault and counting the dropped lines.
 */
#include "platform/prefs/text_format.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace quellmir::platform::prefs {
namespace {

constexpr std::string_view kHeader = "quellmir-prefs 1";

// Gives 0 to 15, or -1 for anything else. Upper case is accepted too, though escape() writes lower
// case.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format_float(float v) {
    char buf[64];
    // Nine significant digits read back as the same float. The programs never change the C
    // locale, so the decimal point is always '.'. (The browser's standard library has no
    // floating-point to_chars.)
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// Succeeds only when the whole of s is one number, so "12x" and "" are refused. Integers out of
// range for T are refused by from_chars.
template <class T>
bool parse_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        // strtof would skip leading white space and accept a plus sign; from_chars does neither,
        // so both are refused here to keep the two branches alike.
        if (std::isspace(static_cast<unsigned char>(s[0])) || s[0] == '+') return false;
        // strtof needs a terminated string, which a view into the middle of the text is not.
        std::string text(s);
        errno = 0;
        char* end = nullptr;
        float v = std::strtof(text.c_str(), &end);
        // Underflow to a subnormal is a fine value; only overflow of a finite text is refused.
        if (end != text.c_str() + text.size() || (errno == ERANGE && std::isinf(v))) return false;
        out = v;
        return true;
    } else {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
}

// Gives one field more than there are tabs, keeping empty ones: "s\tname\t" yields "s", "name" and
// "", which is how an empty string value still has its three fields. The views point into line.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace

std::string escape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char ch : raw) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20
        // test below; as unsigned they are copied unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Room for the backslash, x, two digits and the terminating zero: byte 0x01
                    // becomes \x01.
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return std::nullopt;  // the writer never leaves these raw
        if (c != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out.push_back('\\'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 'x': {
                // Here i is at the x and both digits must exist. For \x41 the size is 4 and i is
                // 1, so 3 >= 4 is false and 4 * 16 + 1 gives 'A'; for \x4 the size is 3 and the
                // text is refused.
                if (i + 2 >= text.size()) return std::nullopt;
                int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own ++i steps past the x.
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// An entry "a" holding the integer 5 gives the header line, "i\ta\t5" and "end\t1", each ended by
// a newline. An empty map still gets its header and "end\t0".
std::string encode(const Entries& entries) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [key, value] : entries) {
        if (const auto* i = std::get_if<int32_t>(&value)) {
            out += "i\t" + escape(key) + '\t' + std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(&value)) {
            out += "f\t" + escape(key) + '\t' + format_float(*f);
        } else {
            out += "s\t" + escape(key) + '\t' + escape(std::get<std::string>(value));
        }
        out += '\n';
    }
    out += "end\t" + std::to_string(entries.size()) + '\n';
    return out;
}

DecodeResult decode(std::string_view text) {
    DecodeResult r;
    // The first problem names the file's fault; every damaged line is dropped on its own, so
    // one bad value never costs the entries around it.
    auto note = [&](size_t line_no, const std::string& why) {
        if (r.error.empty()) r.error = "line " + std::to_string(line_no) + ": " + why;
    };
    auto drop = [&](size_t line_no, const std::string& why) {
        note(line_no, why);
        ++r.dropped_lines;
    };
    if (text.empty()) {
        note(1, "the file is empty");
        return r;
    }
    size_t pos = 0, line_no = 0;
    bool ended = false;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        bool cut = nl == std::string_view::npos;
        std::string_view line = text.substr(pos, cut ? std::string_view::npos : nl - pos);
        pos = cut ? text.size() : nl + 1;
        ++line_no;
        if (line_no == 1) {
            if (line != kHeader) {
                // Not this format (or its first line is gone): nothing in it can be trusted.
                note(line_no, "not a preference file (expected \"quellmir-prefs 1\")");
                r.unreadable = true;
                return r;
            }
            continue;
        }
        // A save cut short anywhere leaves a last line without its end; its value may be cut too.
        if (cut) {
            drop(line_no, "the last line is cut short");
            break;
        }
        auto fields = split_tabs(line);
        // Entry lines have three fields, so an entry can't be mistaken for the closing line, even
        // one whose key is "end".
        if (fields.size() == 2 && fields[0] == "end") {
            size_t count = 0;
            if (!parse_number(fields[1], count))
                note(line_no, "bad entry count");
            else if (count != r.entries.size() + r.dropped_lines)
                note(line_no, "the closing line counts " + std::to_string(count) + " entries, found " +
                                  std::to_string(r.entries.size() + r.dropped_lines));
            ended = true;
            continue;
        }
        // Only noted, not dropped: the line is still parsed below and its entry kept if it reads
        // well.
        if (ended) note(line_no, "text after the closing line");
        if (fields.size() != 3) {
            drop(line_no, "expected type, key and value separated by tabs");
            continue;
        }
        auto key = unescape(fields[1]);
        if (!key) {
            drop(line_no, "bad escape in the key");
            continue;
        }
        // The first occurrence wins. Checking before the value is parsed means a repeated key is
        // reported as such even if its value is bad too.
        if (r.entries.count(*key)) {
            drop(line_no, "the key appears twice");
            continue;
        }
        std::string_view v = fields[2];
        std::string_view type = fields[0];
        if (type == "i") {
            int32_t n = 0;
            if (!parse_number(v, n)) {
                drop(line_no, "not a 32-bit integer");
                continue;
            }
            r.entries.emplace(std::move(*key), n);
        } else if (type == "f") {
            float f = 0;
            if (!parse_number(v, f)) {
                drop(line_no, "not a float");
                continue;
            }
            r.entries.emplace(std::move(*key), f);
        } else if (type == "s") {
            auto str = unescape(v);
            if (!str) {
                drop(line_no, "bad escape in the string");
                continue;
            }
            r.entries.emplace(std::move(*key), std::move(*str));
        } else {
            drop(line_no, "unknown type");
        }
    }
    // Catches a text that stops exactly at a line end, where no line looks cut. After an earlier
    // fault, note() keeps that one instead.
    if (!ended) note(line_no, "the closing line is missing (the file was cut short)");
    return r;
}

}  // namespace quellmir::platform::prefs
