#pragma once
// The desktop client's life: window, runtime, renderer, sound and the frame loop.
#include "app/desktop/options.h"

namespace quellmir::app {

// Registers the scenes the client can start in (idempotent).
void register_client_scenes();

// Runs until the window closes (or the screenshot is written). Returns the process exit code:
// 0 done, 1 no window could be opened or the screenshot failed, 2 a bad setting.
int run_client(const DesktopOptions& opts);

}  // namespace quellmir::app
