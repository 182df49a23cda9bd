#pragma once
// URL encoding of query values: UTF-8 bytes, letters, digits and "-_.~" kept, a space as "+",
// every other byte as %XX (upper-case hex).
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::platform::http {

std::string url_encode(std::string_view text);

// The inverse ("+" reads as a space); nullopt on a malformed escape such as "%4" or "%zz".
std::optional<std::string> url_decode(std::string_view text);

}  // namespace quellmir::platform::http
