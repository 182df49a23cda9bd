#pragma once
// Our door to the shared store of a cluster (a Redis server). Only redis_client.cpp includes
// the C client; the cluster node talks to this interface, so its logic can be tested with a
// store of our own making. A client is used by one thread at a time; it reconnects by itself
// on the call after a failure.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::server {

struct RedisReply {
    enum class Type { Nil, Integer, String, Status, Error, Array };
    Type type = Type::Nil;
    long long integer = 0;
    std::string str;  // String, Status and Error
    std::vector<RedisReply> elements;

    bool is_nil() const { return type == Type::Nil; }
    bool is_error() const { return type == Type::Error; }
};

struct RedisEndpoint {
    std::string host;
    uint16_t port = 6379;
    int db = 0;
    std::string text() const { return host + ":" + std::to_string(port) + "/" + std::to_string(db); }
};

// "redis://HOST:PORT[/DB]"; none with `error` set when it cannot be read.
std::optional<RedisEndpoint> parse_redis_url(std::string_view url, std::string& error);

class RedisClient {
public:
    using Command = std::vector<std::string>;
    virtual ~RedisClient() = default;
    // Sends the commands in one round trip. None when the store could not be reached or the
    // connection failed on the way (last_error() says why); a command the store refused is an
    // Error reply among the others.
    virtual std::optional<std::vector<RedisReply>> pipeline(const std::vector<Command>& commands) = 0;
    virtual const std::string& last_error() const = 0;

    std::optional<RedisReply> command(const Command& c) {
        auto r = pipeline({c});
        if (!r || r->empty()) return std::nullopt;
        return std::move(r->front());
    }
};

// A connection to a real store; `timeout_ms` bounds the connect and every round trip.
std::unique_ptr<RedisClient> connect_redis(const RedisEndpoint& where, int timeout_ms);

}  // namespace quellmir::server
