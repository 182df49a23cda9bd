#pragma once
// Where the effects of the room rules go. The real server encodes onto its sockets; the
// loopback fills outboxes; the rules suite records. Refusals are Error messages sent to one.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wire/wire.h"

namespace quellmir::platform::room {

struct Client;
struct Room;

class Output {
public:
    enum class Level { Info, Error };
    virtual ~Output() = default;

    virtual void send(Client& to, const wire::ServerMessage& m) = 0;
    // To every active member of `r` but `except_actor`: one message, so a server encodes it once.
    virtual void send_room(const Room& r, const wire::ServerMessage& m, int32_t except_actor) = 0;
    // A stream update of the object in relay slot `slot` to every active member but `sender`.
    // A newer update of the same slot may replace one still waiting (latest wins), as long as
    // no reliable message to that member came after it.
    virtual void relay(const Room& r, int32_t sender, uint32_t slot, int32_t view,
                       std::string_view payload) = 0;
    // The client left its room: updates waiting for it belong to the room's slots.
    virtual void left_room(Client& c) = 0;
    // Sends Closed{cause, reason}, then closes. The rules say nothing more to that client.
    virtual void close(Client& c, net::DisconnectCause cause, const std::string& reason) = 0;
    // The room the client asked for is on loop `loop`: the message being handled is handled
    // again there (Loop::handle stops at it).
    virtual void move(Client& c, int loop) = 0;
    virtual void log(Level level, std::string_view line) = 0;
};

}  // namespace quellmir::platform::room
