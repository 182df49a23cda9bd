#pragma once
// WebSocket framing (RFC 6455) without sockets: the server reads masked client frames and
// writes unmasked ones; the load tool does the reverse. The server keeps the framing in its
// own hands rather than in a stream object so that a connection can move between event
// loops as a plain file descriptor plus this state, and so that one write can carry a whole
// batch of messages.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::server::ws {

enum class Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close codes used here.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocol = 1002;
inline constexpr uint16_t kCloseUnsupported = 1003;
inline constexpr uint16_t kClosePolicy = 1008;
inline constexpr uint16_t kCloseTooBig = 1009;

inline constexpr size_t kMaxServerHeader = 10;

inline size_t header_size(size_t len, bool masked) {
    size_t n = len < 126 ? 2 : len <= 0xffff ? 4 : 10;
    return masked ? n + 4 : n;
}

// Writes a final frame's header (header_size bytes) at dst.
void write_header(char* dst, Opcode op, size_t len, bool masked, uint32_t key);
// Appends a whole final frame; a masked frame's payload is masked with `key`.
void append_frame(std::string& out, Opcode op, std::string_view payload, bool masked = false, uint32_t key = 0);
std::string close_payload(uint16_t code, std::string_view reason);

struct Event {
    enum Kind { Message, Ping, Pong, Close } kind = Message;
    std::string_view payload;  // valid until the next parse call
    uint16_t close_code = 0;   // Close only; 1005 when the peer gave none
};

struct Violation {
    uint16_t close_code = kCloseProtocol;
    std::string reason;
};

class Reader {
public:
    Reader(bool expect_masked, size_t max_message) : masked_(expect_masked), max_(max_message) {}

    // Reads the complete frames at the start of data (unmasking them in place) and calls
    // on_event(const Event&) for each binary message and each control frame; on_event
    // returns false to stop after that frame. Returns the bytes used; the caller keeps the
    // rest for the next call. A protocol violation stops reading and fills `violation`.
    template <class F>
    size_t parse(char* data, size_t size, F&& on_event, std::optional<Violation>& violation);

private:
    bool masked_;
    size_t max_;
    bool in_message_ = false;
    std::string fragments_;
};

template <class F>
size_t Reader::parse(char* data, size_t size, F&& on_event, std::optional<Violation>& violation) {
    size_t pos = 0;
    while (size - pos >= 2) {
        auto b0 = static_cast<uint8_t>(data[pos]);
        auto b1 = static_cast<uint8_t>(data[pos + 1]);
        const bool fin = b0 & 0x80;
        const auto op = static_cast<Opcode>(b0 & 0x0f);
        const bool masked = b1 & 0x80;
        uint64_t len = b1 & 0x7f;
        size_t head = 2;
        if (len == 126) {
            if (size - pos < 4) break;
            len = (uint64_t(uint8_t(data[pos + 2])) << 8) | uint8_t(data[pos + 3]);
            head = 4;
        } else if (len == 127) {
            if (size - pos < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(data[pos + 2 + i]);
            head = 10;
        }
        auto fail = [&](uint16_t code, std::string why) {
            violation = Violation{code, std::move(why)};
            return pos;
        };
        if (b0 & 0x70) return fail(kCloseProtocol, "reserved bits set (no extension was agreed)");
        if (masked != masked_) return fail(kCloseProtocol, masked_ ? "unmasked client frame" : "masked server frame");
        const bool control = static_cast<uint8_t>(op) & 0x08;
        if (control) {
            if (!fin || len > 125) return fail(kCloseProtocol, "fragmented or long control frame");
            if (op != Opcode::Close && op != Opcode::Ping && op != Opcode::Pong)
                return fail(kCloseProtocol, "unknown control opcode " + std::to_string(int(op)));
        } else if (op == Opcode::Text) {
            return fail(kCloseUnsupported, "text messages are not part of the protocol");
        } else if (op != Opcode::Binary && op != Opcode::Continuation) {
            return fail(kCloseProtocol, "unknown data opcode " + std::to_string(int(op)));
        } else if ((op == Opcode::Continuation) != in_message_) {
            return fail(kCloseProtocol, in_message_ ? "new message inside a fragmented one" : "continuation without a message");
        }
        // A declared length is up to 2^64 - 1: compared only in forms that cannot wrap, so a
        // huge continuation neither passes the limit nor looks complete. fragments_ never holds
        // more than max_.
        const size_t earlier = in_message_ ? fragments_.size() : 0;
        if (!control && (len > max_ || earlier > max_ - len))
            return fail(kCloseTooBig, "message over " + std::to_string(max_) + " bytes");
        if (masked) head += 4;
        if (size - pos < head || size - pos - head < len) break;  // wait for the rest of the frame
        char* payload = data + pos + head;
        if (masked) {
            char key[4];
            std::memcpy(key, data + pos + head - 4, 4);
            for (uint64_t i = 0; i < len; ++i) payload[i] ^= key[i & 3];
        }
        std::string_view body(payload, static_cast<size_t>(len));
        pos += head + static_cast<size_t>(len);
        Event ev;
        if (control) {
            if (op == Opcode::Close) {
                ev.kind = Event::Close;
                if (body.size() == 1) return fail(kCloseProtocol, "close frame of one byte");
                ev.close_code = body.size() >= 2 ? uint16_t((uint8_t(body[0]) << 8) | uint8_t(body[1])) : 1005;
                ev.payload = body.size() >= 2 ? body.substr(2) : std::string_view{};
            } else {
                ev.kind = op == Opcode::Ping ? Event::Ping : Event::Pong;
                ev.payload = body;
            }
        } else if (fin && !in_message_) {
            ev.payload = body;
        } else {
            fragments_.append(body);
            in_message_ = !fin;
            if (!fin) continue;
            ev.payload = fragments_;
        }
        bool go_on = on_event(static_cast<const Event&>(ev));
        if (!control && fin && !fragments_.empty()) fragments_.clear();
        if (!go_on) break;
    }
    return pos;
}

}  // namespace quellmir::server::ws
