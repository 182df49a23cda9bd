/*
 * Turns text from the database into checked values and transaction ids back into an array literal.
 * The functions share no state, and the two parsers report malformed input through their return
 * value, never by throwing on it themselves.
 */
#include "postgres_text.h"

#include <charconv>

namespace quellmir::leaderboard_server {
namespace {

// The end check refuses trailing characters, so "12x" fails instead of reading as 12; overflow
// shows up in ec. from_chars accepts a minus sign, hence the separate test for negatives.
bool read_int(std::string_view s, int64_t& v) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0;
}

}  // namespace

std::optional<PgSnapshot> parse_snapshot(std::string_view text) {
    auto c1 = text.find(':');
    if (c1 == std::string_view::npos) return std::nullopt;
    auto c2 = text.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return std::nullopt;
    PgSnapshot s;
    if (!read_int(text.substr(0, c1), s.xmin) || !read_int(text.substr(c1 + 1, c2 - c1 - 1), s.xmax) ||
        s.xmin > s.xmax)
        return std::nullopt;
    // "10:20:10,14" gives running {10, 14}, while "10:20:" leaves rest empty and means nothing was
    // running.
    std::string_view rest = text.substr(c2 + 1);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        int64_t x;
        if (!read_int(rest.substr(0, comma), x) || x < s.xmin || x >= s.xmax) return std::nullopt;
        s.running.push_back(x);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
        // A comma must be followed by another id, so "10:20:12," is refused here.
        if (rest.empty()) return std::nullopt;
    }
    return s;
}

std::string number_array(const std::vector<int64_t>& items) {
    std::string out = "{";
    for (int64_t v : items) {
        // Size 1 means only the brace is there, so the first item gets no comma; an empty list
        // yields "{}".
        if (out.size() > 1) out += ',';
        out += std::to_string(v);
    }
    out += '}';
    return out;
}

bool split_copy_row(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    fields.emplace_back();
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A raw tab always separates fields, because a tab inside a value arrives escaped. An
        // empty line therefore gives one empty field.
        if (c == '\t') {
            fields.emplace_back();
            continue;
        }
        if (c != '\\') {
            fields.back() += c;
            continue;
        }
        if (++i == line.size()) return false;
        switch (line[i]) {
            case '\\': fields.back() += '\\'; break;
            case 't': fields.back() += '\t'; break;
            case 'n': fields.back() += '\n'; break;
            case 'r': fields.back() += '\r'; break;
            case 'b': fields.back() += '\b'; break;
            case 'f': fields.back() += '\f'; break;
            case 'v': fields.back() += '\v'; break;
            default: return false;  // \N (NULL) and forms COPY does not write
        }
    }
    return true;
}

}  // namespace quellmir::leaderboard_server
