// quellmir: the desktop client. Opens the window, runs the scene runtime from the clock and
// draws it every frame.
#include <cstdio>
#include <string>

#include "app/desktop/client.h"
#include "app/desktop/options.h"
#include "platform/http_backend/http_backend.h"

int main(int argc, char** argv) {
    using namespace quellmir::app;
    quellmir::platform::http::install_platform_backend();
    ParseResult parsed = parse_options(argc, argv);
    if (!parsed.ok()) {
        std::fprintf(stderr, "quellmir: %s\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    return run_client(parsed.options);
}
