/*
 * Reduces address text to one canonical spelling, so that plain string equality decides whether
 * two addresses are the same. The proxy list and the entries of a forwarded header both pass
 * through canonical_address; the peer given to client_of is compared as it stands, so it must be
 * canonical already. The connection counts are separate state under one mutex, where each
 * successful acquire needs one release.
 */
#include "client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace quellmir::server_common {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> canonical_address(std::string_view text) {
    text = trim(text);
    // With brackets only the inside counts: "[::1]:80" gives "::1". Without them a single colon
    // marks a port, while two or more mean a bare IPv6 address, which stays whole.
    if (text.size() > 2 && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        text = text.substr(1, close - 1);
    } else if (auto colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        text = text.substr(0, colon);  // IPv4 with a port
    }
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton reads up to a terminating null, which a string_view does not promise.
    std::string z(text);
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, z.c_str(), &v4) == 1) return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
    in6_addr v6{};
    if (inet_pton(AF_INET6, z.c_str(), &v6) != 1) return std::nullopt;
    // Ten zero bytes and two 0xff bytes open an IPv4-mapped address; its last four bytes are the
    // IPv4 address.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped, mapped + 12, v6.s6_addr)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
    }
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out));
}

std::optional<TrustedProxies> TrustedProxies::parse(std::string_view list, std::string& error) {
    TrustedProxies t;
    while (!list.empty()) {
        auto comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item.empty()) continue;
        auto a = canonical_address(item);
        if (!a) {
            error = "'" + std::string(item) + "' is not an IP address";
            return std::nullopt;
        }
        t.addresses_.push_back(*a);
    }
    return t;
}

bool TrustedProxies::trusts(const std::string& canonical) const {
    return std::find(addresses_.begin(), addresses_.end(), canonical) != addresses_.end();
}

std::string TrustedProxies::client_of(const std::string& peer, std::string_view forwarded_for) const {
    if (!trusts(peer)) return peer;
    std::string_view rest = forwarded_for;
    while (!rest.empty()) {
        auto comma = rest.rfind(',');
        std::string_view item = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
        auto a = canonical_address(item);
        if (!a) return peer;  // past this point the header cannot be read, let alone trusted
        if (!trusts(*a)) return *a;
    }
    return peer;
}

bool AddressCounts::acquire(const std::string& address, size_t limit) {
    std::lock_guard lock(mutex_);
    size_t& n = counts_[address];
    if (limit > 0 && n >= limit) {
        if (n == 0) counts_.erase(address);
        return false;
    }
    ++n;
    return true;
}

void AddressCounts::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(address);
    // An address without a count is ignored, so the counter cannot wrap below zero.
    if (it == counts_.end()) return;
    if (--it->second == 0) counts_.erase(it);
}

size_t AddressCounts::count(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(address);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace quellmir::server_common
