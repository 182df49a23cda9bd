// libFuzzer target for the wire decoders. Beyond "no crash, no leak, no overflow" it checks
// two properties a sanitizer cannot see:
//  - whatever decodes, encodes again to a packet that decodes to the same bytes (the decoder
//    and the encoder agree on every field);
//  - the server's non-allocating payload walk accepts exactly what the peers' value decoder
//    accepts, so nothing the server relays can be refused by the receiving peers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/wire/wire.h"

namespace w = quellmir::platform::wire;
namespace net = quellmir::platform::net;

namespace {

template <class M, class Decode>
void round_trip(std::string_view in, Decode decode) {
    std::vector<M> first;
    if (decode(in, first)) return;
    std::string again;
    for (const M& m : first) w::encode(m, again);
    std::vector<M> second;
    if (decode(again, second)) std::abort();  // our own encoding must decode
    std::string third;
    for (const M& m : second) w::encode(m, third);
    if (third != again || second.size() != first.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    w::Limits lim;
    lim.max_packet_bytes = 1 << 16;
    lim.max_list = 512;
    round_trip<w::ClientMessage>(in, [&](std::string_view b, std::vector<w::ClientMessage>& out) {
        return w::decode_client_packet(b, out, lim).has_value();
    });
    round_trip<w::ServerMessage>(in, [&](std::string_view b, std::vector<w::ServerMessage>& out) {
        return w::decode_server_packet(b, out, lim).has_value();
    });

    net::DecodeLimits vl;
    vl.max_values = 256;
    vl.max_segments = 32;
    vl.max_string_bytes = 1024;
    std::string e;
    if (w::check_values(in, vl, e) != bool(net::decode_values(in, vl))) std::abort();
    if (w::check_segments(in, vl, e) != bool(net::decode_segments(in, vl))) std::abort();
    return 0;
}
