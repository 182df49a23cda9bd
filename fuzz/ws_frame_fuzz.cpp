// libFuzzer target for the room server's WebSocket frame reader, fed as the server feeds it:
// the bytes arrive in reads of any size, what a call leaves unread is kept and grown by the
// next read, and a violation ends the connection. Beyond "no crash, no overflow" it checks
// what the server relies on: a call never claims more bytes than it was given, no message is
// larger than the limit, and a control frame's payload is at most 125 bytes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ws_frame.h"

namespace ws = quellmir::server::ws;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the side and the message limit, the second how the bytes are cut
    // into reads; the rest is the stream.
    const bool expect_masked = !(data[0] & 0x80);
    const size_t max_message = 16 + (size_t(data[0] & 0x7f) << 4);
    const size_t step = 1 + data[1];
    data += 2;
    size -= 2;

    ws::Reader reader(expect_masked, max_message);
    std::string pending;
    std::optional<ws::Violation> bad;
    for (size_t at = 0; at < size && !bad;) {
        size_t n = std::min(step, size - at);
        pending.append(reinterpret_cast<const char*>(data + at), n);
        at += n;
        size_t used = reader.parse(
            pending.data(), pending.size(),
            [&](const ws::Event& ev) {
                if (ev.kind == ws::Event::Message && ev.payload.size() > max_message) std::abort();
                if (ev.kind != ws::Event::Message && ev.payload.size() > 125) std::abort();
                return true;
            },
            bad);
        if (used > pending.size()) std::abort();
        pending.erase(0, used);
    }
    return 0;
}
