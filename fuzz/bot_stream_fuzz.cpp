// libFuzzer target for the reader of the bot position text. The first byte is the number of
// bots the reader holds, the rest the text a peer sent. Beyond "no crash, no overflow" it checks
// what a sanitizer cannot see:
//  - an accepted text gives exactly one finite position per local bot;
//  - those positions, written again, read back to the very same values (writer and reader agree);
//  - the pieces, put together, are the expanded text (the split loses and invents nothing).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bot_stream/bot_stream_codec.h"

namespace bs = quellmir::bot_stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t expected = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    bs::Decoded d = bs::decode(text, expected);

    std::string joined;
    for (const std::string& p : d.pieces) {
        if (p.empty()) std::abort();
        joined += p;
    }
    if (joined != bs::expand(text)) std::abort();

    if (!d.positions) return 0;
    if (d.positions->size() != expected) std::abort();
    for (const auto& p : *d.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
    bs::Decoded again = bs::decode(bs::encode(*d.positions), expected);
    if (!again.positions || *again.positions != *d.positions) std::abort();
    return 0;
}
