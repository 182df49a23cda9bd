/*
 * Makes the platform's backend the one that a default-constructed Http receives.
 */
#include "platform/http_backend/http_backend.h"

namespace quellmir::platform::http {

void install_platform_backend() { set_default_backend(make_platform_backend); }

}  // namespace quellmir::platform::http
