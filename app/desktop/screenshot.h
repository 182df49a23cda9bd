#pragma once
// Writes what the current GL framebuffer shows to a PNG file.
#include <string>

namespace quellmir::app {

// Reads the back buffer (call before swapping) of a w x h framebuffer. False, with a reason
// in `error`, when the file cannot be written.
bool write_screenshot(const std::string& path, int w, int h, std::string& error);

}  // namespace quellmir::app
