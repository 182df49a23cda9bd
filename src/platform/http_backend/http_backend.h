#pragma once
// The HTTP backend of this platform: libcurl natively, the page's fetch in a browser. Only
// clients link it; the game reaches HTTP through http::Http alone.
#include <memory>

#include "platform/http/http.h"

namespace quellmir::platform::http {

std::unique_ptr<Backend> make_platform_backend();

// Every Http made from now on in this process runs on the platform backend. A client calls
// it once at start, before its first runtime asks for HTTP.
void install_platform_backend();

}  // namespace quellmir::platform::http
