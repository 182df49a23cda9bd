/*
 * Works out a device's identity and makes random GUIDs. The identifier is computed once, in the
 * constructor, by hashing a machine identifier read from disk together with the user name, so
 * later changes to either do not reach an existing Device. new_guid() and is_guid() agree on one
 * text form and must change together.
 */
#include "platform/device/device.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/digest/md5.h"

namespace quellmir::platform::device {
namespace {

// A missing, unreadable or empty file gives an empty string, which the caller takes as the cue to
// try its next source.
std::string read_first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

std::string derive_device_identifier() {
    std::string machine = read_first_line("/etc/machine-id");
    if (machine.empty()) machine = read_first_line("/var/lib/dbus/machine-id");
    const char* user = std::getenv("USER");
    // Salted so the value is ours alone; a machine without an identifier still gets a value
    // that is stable for the user.
    return digest::md5_hex("quellmir-device:" + machine + ":" + (user ? user : ""));
}

}  // namespace

Device::Device() : unique_device_identifier(derive_device_identifier()) {
#if defined(__ANDROID__)
    os = Os::Android;
#endif
}

std::string Device::new_guid() {
    // One generator per thread, seeded from the system's entropy source.
    thread_local std::mt19937_64 gen{std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32)};
    uint64_t hi = gen(), lo = gen();
    // Clears bits 12 to 15 and sets them to 4, which put() prints as the first digit of the third
    // group: low bits abcd become 4bcd.
    hi = (hi & ~uint64_t{0xf000}) | 0x4000;                      // version 4
    // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b; a random f
    // there becomes b.
    lo = (lo & ~(uint64_t{0xc} << 60)) | (uint64_t{0x8} << 60);  // variant 10xx
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    // Nibble 0 is the most significant digit (shift 60) and nibble 15 the least (shift 0); the end
    // index is exclusive.
    auto put = [&](uint64_t v, int nibbles_from, int nibbles_to) {
        for (int i = nibbles_from; i < nibbles_to; ++i) out.push_back(kHex[(v >> (60 - 4 * i)) & 0xf]);
    };
    put(hi, 0, 8);
    out.push_back('-');
    put(hi, 8, 12);
    out.push_back('-');
    put(hi, 12, 16);
    out.push_back('-');
    put(lo, 0, 4);
    out.push_back('-');
    put(lo, 4, 16);
    return out;
}

// Checks the form only: uppercase digits are refused, and the version and variant digits may be
// any hex digit.
bool is_guid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace quellmir::platform::device
