#include "postgres_binary.h"

#include <cstring>

namespace quellmir::leaderboard_server {
namespace {

// Type ids of the elements (fixed in every PostgreSQL release).
constexpr uint32_t kText = 25, kInt8 = 20, kFloat8 = 701;

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put64(std::string& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

uint64_t get64(std::string_view v) {
    uint64_t out = 0;
    for (unsigned char c : v) out = out << 8 | c;
    return out;
}

// Dimensions, no NULLs, the element type; an empty array has no dimension at all.
std::string header(size_t count, uint32_t type, size_t payload) {
    std::string out;
    out.reserve(20 + payload);
    put32(out, count == 0 ? 0 : 1);
    put32(out, 0);
    put32(out, type);
    if (count > 0) {
        put32(out, static_cast<uint32_t>(count));
        put32(out, 1);  // the first index
    }
    return out;
}

}  // namespace

std::string binary_array(const std::vector<std::string_view>& items) {
    size_t payload = 0;
    for (std::string_view s : items) payload += 4 + s.size();
    std::string out = header(items.size(), kText, payload);
    for (std::string_view s : items) {
        put32(out, static_cast<uint32_t>(s.size()));
        out.append(s);
    }
    return out;
}

std::string binary_array(const std::vector<int64_t>& items) {
    std::string out = header(items.size(), kInt8, items.size() * 12);
    for (int64_t v : items) {
        put32(out, 8);
        put64(out, static_cast<uint64_t>(v));
    }
    return out;
}

std::string binary_array(const std::vector<double>& items) {
    std::string out = header(items.size(), kFloat8, items.size() * 12);
    for (double v : items) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put32(out, 8);
        put64(out, bits);
    }
    return out;
}

std::optional<int64_t> binary_int8(std::string_view value) {
    if (value.size() != 8) return std::nullopt;
    return static_cast<int64_t>(get64(value));
}

std::optional<double> binary_float8(std::string_view value) {
    if (value.size() != 8) return std::nullopt;
    uint64_t bits = get64(value);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace quellmir::leaderboard_server
