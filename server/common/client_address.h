#pragma once
// Who a connection belongs to, and how many connections each client address holds. Both
// servers count connections per address so that one address cannot fill the connection table;
// behind a reverse proxy every connection comes from the proxy, so the address it forwards
// (X-Forwarded-For) is used instead, but only for proxies the operator named: from anyone else
// the header is a claim anybody can make.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quellmir::server_common {

// The canonical text of an IPv4 or IPv6 address ("::ffff:1.2.3.4" becomes "1.2.3.4"); nullopt
// when `text` is not an address. A port ("1.2.3.4:80", "[::1]:80") is dropped.
std::optional<std::string> canonical_address(std::string_view text);

class TrustedProxies {
public:
    // A comma-separated list of addresses; "" trusts none. nullopt with `error` naming the bad entry.
    static std::optional<TrustedProxies> parse(std::string_view list, std::string& error);

    explicit TrustedProxies(std::vector<std::string> canonical = {}) : addresses_(std::move(canonical)) {}
    bool empty() const { return addresses_.empty(); }
    const std::vector<std::string>& addresses() const { return addresses_; }
    bool trusts(const std::string& canonical) const;
    // The client behind `peer`: the peer itself unless it is a trusted proxy; then the
    // rightmost address of X-Forwarded-For that is not a trusted proxy (the left part of the
    // header is whatever the client chose to send). A proxy that forwards nothing usable
    // stands for its clients itself.
    std::string client_of(const std::string& peer, std::string_view forwarded_for) const;

private:
    std::vector<std::string> addresses_;
};

// Connection counts per client address, safe from any thread.
class AddressCounts {
public:
    // Counts one more connection of `address` unless it holds `limit` already (0: no limit).
    bool acquire(const std::string& address, size_t limit);
    void release(const std::string& address);
    size_t count(const std::string& address) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, size_t> counts_;
};

}  // namespace quellmir::server_common
