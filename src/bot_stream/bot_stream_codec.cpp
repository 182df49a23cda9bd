#include "bot_stream/bot_stream_codec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quellmir::bot_stream {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DigitPairCode::DigitPairCode() {
    pair_of.fill(static_cast<int8_t>(kNone));
    // The running value steps over the characters a written number can hold: 32 (space) before
    // pair 32, 45 and 46 (minus, point) before pair 44, the ten digits before pair 45.
    int c = 0;
    for (int n = 0; n < kPairs; ++n) {
        if (n == 32) c += 1;
        if (n == 44) c += 2;
        if (n == 45) c += 10;
        code_of[static_cast<size_t>(n)] = static_cast<char>(c);
        pair_of[static_cast<size_t>(c)] = static_cast<int8_t>(n);
        ++c;
    }
}

const DigitPairCode& DigitPairCode::table() {
    static const DigitPairCode t;
    return t;
}

void fill_tables(std::map<std::string, std::string>& dic, std::map<std::string, std::string>& dic2) {
    const DigitPairCode& t = DigitPairCode::table();
    dic.clear();
    dic2.clear();
    for (int n = 0; n < DigitPairCode::kPairs; ++n) {
        std::string pair{static_cast<char>('0' + n / 10), '.', static_cast<char>('0' + n % 10)};
        std::string code(1, t.code_of[static_cast<size_t>(n)]);
        dic[pair] = code;
        dic2[code] = pair;
    }
}

namespace {

// The written number in buf; returns its end. 64 characters hold any float in fixed point.
char* write_fixed1(char* buf, char* end, float v) {
    if (!std::isfinite(v)) v = 0;
#ifdef __EMSCRIPTEN__
    // The browser build's library has no floating-point to_chars; printf rounds the same way
    // (the programs never change the C locale, so the point is '.').
    int n = std::snprintf(buf, static_cast<size_t>(end - buf), "%.1f", static_cast<double>(v));
    return buf + std::clamp(n, 0, static_cast<int>(end - buf) - 1);
#else
    return std::to_chars(buf, end, v, std::chars_format::fixed, 1).ptr;
#endif
}

}  // namespace

std::string write_number(float v) {
    char buf[64];
    return std::string(buf, write_fixed1(buf, buf + sizeof buf, v));
}

void append_coded(std::string& out, float v, const DigitPairCode& code) {
    char buf[64];
    char* end = write_fixed1(buf, buf + sizeof buf, v);
    // At least one digit precedes the point, so the last three characters are always a pair.
    int pair = (end[-3] - '0') * 10 + (end[-1] - '0');
    out.append(buf, end - 3);
    out.push_back(code.code_of[static_cast<size_t>(pair)]);
}

std::string encode(std::span<const Vec3> positions, const DigitPairCode& code) {
    std::string out;
    out.reserve(positions.size() * 9);
    for (const Vec3& p : positions) {
        append_coded(out, p.x, code);
        append_coded(out, p.y, code);
        append_coded(out, p.z, code);
    }
    return out;
}

std::string expand(std::string_view text, const DigitPairCode& code) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        int n = code.pair_of[static_cast<uint8_t>(c)];
        if (n == DigitPairCode::kNone) {
            out.push_back(c);
            continue;
        }
        out.push_back(static_cast<char>('0' + n / 10));
        out.push_back('.');
        out.push_back(static_cast<char>('0' + n % 10));
    }
    return out;
}

std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> pieces;
    size_t piece_start = 0;  // end of the last match: where the next unmatched piece begins
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i + (s[i] == '-' ? 1 : 0);
        size_t digits = j;
        while (j < s.size() && is_digit(s[j])) ++j;
        if (j > digits && j + 1 < s.size() && s[j] == '.' && is_digit(s[j + 1])) {
            if (i > piece_start) pieces.emplace_back(s.substr(piece_start, i - piece_start));
            pieces.emplace_back(s.substr(i, j + 2 - i));
            i = piece_start = j + 2;
        } else if (j > digits && s[i] != '-') {
            // Every start inside this run of digits ends at the same place, so none matches:
            // skipping the run keeps the scan linear.
            i = j;
        } else {
            ++i;
        }
    }
    if (s.size() > piece_start) pieces.emplace_back(s.substr(piece_start));
    return pieces;
}

std::optional<float> read_piece(std::string_view p) {
    size_t k = !p.empty() && p[0] == '-' ? 1 : 0;
    size_t digits = k;
    while (k < p.size() && is_digit(p[k])) ++k;
    if (k == digits || k + 2 != p.size() || p[k] != '.' || !is_digit(p[k + 1])) return std::nullopt;
    float v = 0;
#ifdef __EMSCRIPTEN__
    // No floating-point from_chars in the browser build; the text is checked above, so strtof
    // reads exactly it.
    std::string text(p);
    errno = 0;
    v = std::strtof(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(v)) return std::nullopt;
#else
    auto r = std::from_chars(p.data(), p.data() + p.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != p.data() + p.size() || !std::isfinite(v)) return std::nullopt;
#endif
    return v;
}

std::optional<std::vector<Vec3>> read_positions(const std::vector<std::string>& pieces, size_t expected) {
    if (pieces.size() != 3 * expected) return std::nullopt;
    std::vector<Vec3> out(expected);
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto v = read_piece(pieces[i]);
        // A piece that is no number (a foreign character that happened to keep the count right)
        // refuses the whole send rather than move one bot to a made-up place.
        if (!v) return std::nullopt;
        out[i / 3][static_cast<int>(i % 3)] = *v;
    }
    return out;
}

Decoded decode(std::string_view text, size_t expected, const DigitPairCode& code) {
    Decoded d;
    d.pieces = split(expand(text, code));
    d.positions = read_positions(d.pieces, expected);
    return d;
}

}  // namespace quellmir::bot_stream
