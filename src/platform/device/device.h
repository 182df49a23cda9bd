#pragma once
// The platform's identity as the game sees it: which kind of platform this is, the device's
// unique identifier, and fresh random identifiers. One per runtime (a service), so tests and
// automation can pose as another platform or device.
#include <string>

namespace quellmir::platform::device {

enum class Os { Android, IOS, Other };

class Device {
public:
    Device();

    Os os = Os::Other;
    // Stable for this machine and user; never the raw machine identifier, so it does not
    // correlate with other software that reads the same file.
    std::string unique_device_identifier;

    // A new random GUID in its 36-character form: 32 lowercase hex digits, 8-4-4-4-12.
    std::string new_guid();
};

// True when `text` has the 36-character lowercase form new_guid() produces.
bool is_guid(const std::string& text);

}  // namespace quellmir::platform::device
