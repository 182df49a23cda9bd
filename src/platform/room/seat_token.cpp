#include "platform/room/seat_token.h"

#include <random>

#if defined(__linux__)
#include <sys/random.h>

#include <cerrno>
#endif

namespace quellmir::platform::room {

std::string make_seat_token() {
    std::string t(kSeatTokenBytes, '\0');
#if defined(__linux__)
    size_t got = 0;
    while (got < t.size()) {
        ssize_t n = getrandom(t.data() + got, t.size() - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;  // no getrandom (a very old kernel): the random device below
        }
    }
    if (got == t.size()) return t;
#endif
    // Not a seeded generator: a device that reads the system's entropy source.
    std::random_device dev;
    for (size_t i = 0; i < t.size(); i += 4) {
        const unsigned v = dev();
        for (size_t j = 0; j < 4 && i + j < t.size(); ++j) t[i + j] = static_cast<char>(v >> (8 * j));
    }
    return t;
}

bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

}  // namespace quellmir::platform::room
