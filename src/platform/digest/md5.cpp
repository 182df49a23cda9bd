/*
 * Turns bytes into MD5 hex text and compares such texts, through OpenSSL natively and through the
 * portable digest in the browser build. Both branches define the same two functions, so a change
 * to one needs its match in the other.
 */
#include "platform/digest/md5.h"

#include <array>
#include <cassert>

#if defined(__EMSCRIPTEN__)
#include "platform/digest/md5_portable.h"
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif

namespace quellmir::platform::digest {

#if defined(__EMSCRIPTEN__)
std::string md5_hex(std::string_view data) { return md5_hex_portable(data); }

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Gathers the differing bits of every byte pair without leaving early; once a bit is set it
    // stays set.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
#else
std::string md5_hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    // EVP_Digest only fails when the library cannot allocate; an empty digest then makes
    // every comparison fail rather than pass.
    if (EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_md5(), nullptr) != 1) return {};
    assert(len == 16 && "MD5 digests are 16 bytes");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first, so byte 0x3f becomes "3f".
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 0xf]);
    }
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    // Must come first: CRYPTO_memcmp reads a.size() bytes from both texts.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
#endif

}  // namespace quellmir::platform::digest
