/*
 * Runs batches of Redis commands over one hiredis connection that opens itself on demand. A
 * pipeline call connects if there is no connection, queues the whole batch, then reads one reply
 * per command and copies each into a RedisReply that no longer depends on hiredis. Any connection
 * failure stores the error text, closes the connection and returns nullopt, so the next call
 * starts on a fresh one. Nothing here locks: a client must be used by one thread at a time.
 */
#include "redis_client.h"

#include <hiredis.h>

#include <charconv>

namespace quellmir::server {

std::optional<RedisEndpoint> parse_redis_url(std::string_view url, std::string& error) {
    constexpr std::string_view scheme = "redis://";
    if (url.substr(0, scheme.size()) != scheme) {
        error = "'" + std::string(url) + "' does not start with redis://";
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    RedisEndpoint e;
    std::string_view db;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        db = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    std::string_view port;
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        port = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
    }
    if (rest.empty() || rest.find('@') != std::string_view::npos) {
        error = "'" + std::string(url) + "' needs a host (redis://HOST:PORT[/DB], no credentials)";
        return std::nullopt;
    }
    e.host = std::string(rest);
    auto number = [&](std::string_view v, long lo, long hi, long& out) {
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        // The whole field must be digits within the range: for "6379x" from_chars succeeds but
        // stops at the x, so the field is refused.
        return ec == std::errc() && p == v.data() + v.size() && out >= lo && out <= hi;
    };
    long n = 0;
    if (!port.empty()) {
        if (!number(port, 1, 65535, n)) {
            error = "'" + std::string(port) + "' is not a port";
            return std::nullopt;
        }
        e.port = static_cast<uint16_t>(n);
    }
    if (!db.empty()) {
        if (!number(db, 0, 1 << 20, n)) {
            error = "'" + std::string(db) + "' is not a database number";
            return std::nullopt;
        }
        e.db = static_cast<int>(n);
    }
    return e;
}

namespace {

// Copies by length, since Redis strings may hold zero bytes, and recurses into arrays. Reply types
// without a case of their own become Nil.
RedisReply convert(const redisReply* r) {
    RedisReply out;
    switch (r->type) {
        case REDIS_REPLY_INTEGER:
            out.type = RedisReply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
            out.type = RedisReply::Type::String;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STATUS:
            out.type = RedisReply::Type::Status;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = RedisReply::Type::Error;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            out.type = RedisReply::Type::Array;
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert(r->element[i]));
            break;
        default: out.type = RedisReply::Type::Nil; break;
    }
    return out;
}

class Hiredis : public RedisClient {
public:
    Hiredis(RedisEndpoint where, int timeout_ms) : where_(std::move(where)), timeout_ms_(timeout_ms) {}
    ~Hiredis() override { drop(); }

    std::optional<std::vector<RedisReply>> pipeline(const std::vector<Command>& commands) override {
        // After a failure this is where the connection comes back. The failed batch is not sent
        // again, and the store may have run part of it before the failure.
        if (!ctx_ && !open()) return std::nullopt;
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const Command& c : commands) {
            argv.clear();
            lens.clear();
            for (const std::string& a : c) {
                argv.push_back(a.data());
                lens.push_back(a.size());
            }
            // This only formats the command into hiredis's output buffer, so argv and lens can be
            // reused for the next one; the first redisGetReply sends the batch.
            if (redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK)
                return failed();
        }
        std::vector<RedisReply> out;
        out.reserve(commands.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            void* raw = nullptr;
            if (redisGetReply(ctx_, &raw) != REDIS_OK || !raw) return failed();
            auto* r = static_cast<redisReply*>(raw);
            // An error reply to one command is an ordinary element here, not a failed batch:
            // callers must check each reply's type.
            out.push_back(convert(r));
            freeReplyObject(r);
        }
        return out;
    }

    const std::string& last_error() const override { return error_; }

private:
    bool open() {
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
        timeval tv{timeout_ms_ / 1000, (timeout_ms_ % 1000) * 1000};
        ctx_ = redisConnectWithTimeout(where_.host.c_str(), where_.port, tv);
        if (!ctx_ || ctx_->err) {
            error_ = "cannot connect to " + where_.host + ":" + std::to_string(where_.port) + ": " +
                     (ctx_ ? ctx_->errstr : "out of memory");
            drop();
            return false;
        }
        redisSetTimeout(ctx_, tv);
        // The selected database belongs to the connection, so it is chosen again after each
        // reconnect; 0 is what Redis starts with.
        if (where_.db != 0) {
            auto* r = static_cast<redisReply*>(redisCommand(ctx_, "SELECT %d", where_.db));
            bool ok = r && r->type != REDIS_REPLY_ERROR;
            if (r && !ok) error_ = "SELECT " + std::to_string(where_.db) + ": " + std::string(r->str, r->len);
            if (r) freeReplyObject(r);
            if (!ok) {
                if (!r) error_ = "SELECT " + std::to_string(where_.db) + ": " + ctx_->errstr;
                drop();
                return false;
            }
        }
        return true;
    }

    std::nullopt_t failed() {
        // The text is copied before drop() frees the context that holds it. Dropping matters too:
        // a late reply left on the old connection would be taken for the answer to the next batch.
        error_ = ctx_ && ctx_->err ? std::string(ctx_->errstr) : "the connection failed";
        if (error_.empty()) error_ = "the connection failed";
        drop();
        return std::nullopt;
    }

    void drop() {
        if (ctx_) redisFree(ctx_);
        // Cleared so that a second drop() does nothing and pipeline() knows to reconnect.
        ctx_ = nullptr;
    }

    RedisEndpoint where_;
    int timeout_ms_;
    redisContext* ctx_ = nullptr;
    std::string error_;
};

}  // namespace

// Does not touch the network: an unreachable store shows up only at the first pipeline call.
std::unique_ptr<RedisClient> connect_redis(const RedisEndpoint& where, int timeout_ms) {
    return std::make_unique<Hiredis>(where, timeout_ms);
}

}  // namespace quellmir::server
