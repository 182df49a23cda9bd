#pragma once
#include <memory>

#include "platform/hostpage/host_page.h"

namespace quellmir::app::web {
// Calls into the page: window[name](args...) and a script evaluated on the page.
std::unique_ptr<platform::hostpage::Backend> make_page_backend();
}  // namespace quellmir::app::web
