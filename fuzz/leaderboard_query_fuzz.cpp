// Fuzz target: the leaderboard server's request handling, from the raw target on. Every input
// gets one of the statuses the protocol uses, and nothing stored could break a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/log/log.h"
#include "service.h"

using namespace quellmir::leaderboard_server;

namespace {

// Stands in for a real store: it keeps just the last entry added and aborts on arguments the
// service must refuse first, so a missed check shows up as a crash.
class MemoryStore : public Store {
public:
    bool add(const std::string& game, const std::string& uuid, const std::string& name, double score, int64_t,
             int64_t) override {
        auto bad = [](const std::string& s) {
            // The cast matters where char is signed: byte 0xC3 would be negative, compare below
            // 0x20 and make a UTF-8 name count as bad.
            for (char c : s)
                if (static_cast<unsigned char>(c) < 0x20) return true;
            return s.empty();
        };
        // Negating the comparison also catches NaN, which score <= 0 would let through.
        if (bad(name) || bad(uuid) || !(score > 0)) std::abort();
        (void)game;
        last = {name, score, uuid};
        return true;
    }
    std::optional<std::vector<Entry>> top(const std::string&, int64_t, int64_t, int64_t,
                                          int64_t count) override {
        if (count <= 0 || count > 100) std::abort();
        return std::vector<Entry>{last};
    }
    std::optional<std::optional<RankedEntry>> rank(const std::string&, const std::string&, int64_t,
                                                   int64_t) override {
        return std::optional<RankedEntry>{RankedEntry{1, last}};
    }
    // Filled from the start, so top and rank have an entry to return before any add.
    Entry last{"a", 1, "u"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initialiser silences the log once, on the first input.
    static bool quiet = (quellmir::platform::log::set_quiet(true), true);
    (void)quiet;
    // Lives across inputs, so an entry added by one can appear in a later reply.
    static MemoryStore store;
    // The fixed clock keeps time from varying between runs.
    static Service service(store, "k9z", [] { return int64_t{1700000000000}; });
    std::string_view target(reinterpret_cast<const char*>(data), size);
    Reply r = service.handle(target);
    if (r.status != 200 && r.status != 400 && r.status != 403 && r.status != 404 && r.status != 500)
        std::abort();
    return 0;
}
