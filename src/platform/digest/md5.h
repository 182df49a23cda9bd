#pragma once
// MD5 digests for protocols that prove a message came from a client holding a shared key.
// MD5 is what those protocols fix; nothing here is for protecting secrets at rest.
#include <string>
#include <string_view>

namespace quellmir::platform::digest {

// The 32-character lowercase hexadecimal MD5 digest of the bytes of `data`.
std::string md5_hex(std::string_view data);

// Compares two texts in time that depends only on their lengths, so a remote caller cannot
// learn a correct digest byte by byte from response times.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace quellmir::platform::digest
