#pragma once
// The room rules' output, recorded per client: what a test reads back instead of a socket.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/room/loop.h"

namespace quellmir::testing {

namespace room = platform::room;
namespace wire = platform::wire;
namespace net = platform::net;

struct RecordingOutput : room::Output {
    struct Record {
        std::vector<wire::ServerMessage> got;  // relayed updates as one Streams each
        bool closed = false;
        net::DisconnectCause cause{};
        std::string reason;
        int moved_to = -1;
    };
    std::map<const room::Client*, Record> by_client;
    std::vector<std::string> lines;  // the log

    Record& of(const room::Client& c) { return by_client[&c]; }

    void send(room::Client& to, const wire::ServerMessage& m) override { of(to).got.push_back(m); }
    void send_room(const room::Room& r, const wire::ServerMessage& m, int32_t except_actor) override {
        for (auto& mem : r.members)
            if (!mem.inactive && mem.actor != except_actor) of(*mem.client).got.push_back(m);
    }
    void relay(const room::Room& r, int32_t sender, uint32_t, int32_t view,
               std::string_view payload) override {
        for (auto& mem : r.members)
            if (!mem.inactive && mem.actor != sender)
                of(*mem.client)
                    .got.push_back(
                        net::msg::Streams{{net::msg::ViewUpdate{view, sender, std::string(payload)}}});
    }
    void left_room(room::Client&) override {}
    void close(room::Client& c, net::DisconnectCause cause, const std::string& reason) override {
        Record& r = of(c);
        r.closed = true;
        r.cause = cause;
        r.reason = reason;
    }
    void move(room::Client& c, int loop) override { of(c).moved_to = loop; }
    void log(Level, std::string_view line) override { lines.emplace_back(line); }
};

}  // namespace quellmir::testing
