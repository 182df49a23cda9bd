#pragma once
// What the HUD asks of the world beyond its own widgets, each behind one small call so that
// its rules read plainly and tests can pose as any platform or room:
//   - whether the game runs on a phone (Android or iOS), which picks touch controls;
//   - leaving the room through the networking service;
//   - the room chat's input field, whose editing keeps the bag key from toggling the bag.
// One per runtime (rt.service<hud::HudServices>()).
#include <functional>
#include <optional>
#include <string>

#include "platform/scene/handles.h"

namespace quellmir::platform::scene {
class Runtime;
}
namespace quellmir::platform::ui {
class InputField;
}

namespace quellmir::hud {

struct HudServices {
    // Set to pose as a phone (true) or a desktop (false): tests, and the --touch flag.
    std::optional<bool> phone;
    // Leaves the room keeping the player listed as inactive; false when there is no room to
    // leave. When unset, the runtime's networking service is asked directly.
    std::function<bool()> leave_room;
    // The field the chat types into; none until the chat panel exists.
    platform::scene::Ref<platform::ui::InputField> chat_input;
    // Why the last room ended ("Connection lost", "You died, score 12"), for the name scene to
    // say until the player moves on; empty when the player simply left.
    std::string farewell;
};

// True on Android and iOS (a browser on them included), unless posed otherwise.
bool runs_on_phone(platform::scene::Runtime& rt);
// Leaves the room through the wired service; logs and returns false when none is wired.
bool leave_room(platform::scene::Runtime& rt);
// Whether the chat's input field is being edited now.
bool chat_being_edited(platform::scene::Runtime& rt);

}  // namespace quellmir::hud
