#pragma once
// MD5 in plain C++, for platforms without OpenSSL (the browser build). Natively, tests hold it
// to the OpenSSL digest.
#include <string>
#include <string_view>

namespace quellmir::platform::digest {

std::string md5_hex_portable(std::string_view data);

}  // namespace quellmir::platform::digest
