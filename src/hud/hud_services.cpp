/*
 * Answers the HUD's questions about device, room and chat, with what is set in HudServices taking
 * precedence over the platform's own services.
 */
#include "hud/hud_services.h"

#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/input_field.h"

#include "platform/device/device.h"
#include "platform/net/network.h"

namespace quellmir::hud {

bool runs_on_phone(platform::scene::Runtime& rt) {
    // The optional is tested for presence, not truth, so a posed false still wins on a real phone.
    if (auto forced = rt.service<HudServices>().phone) return *forced;
    using platform::device::Os;
    Os os = rt.service<platform::device::Device>().os;
    return os == Os::Android || os == Os::IOS;
}

bool leave_room(platform::scene::Runtime& rt) {
    auto& s = rt.service<HudServices>();
    if (s.leave_room) return s.leave_room();
    if (auto* n = rt.find_service<platform::net::Network>()) return n->leave_room(true);
    platform::log::error("hud: the exit button found no networking service to leave the room through");
    return false;
}

bool chat_being_edited(platform::scene::Runtime& rt) {
    // With no field set the answer is false, which leaves the bag key working.
    platform::ui::InputField* f = rt.service<HudServices>().chat_input.get();
    return f && f->is_being_edited();
}

}  // namespace quellmir::hud
