#include "weapons/ScrAmm.h"

#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"

namespace quellmir {

using platform::scene::Object;

ScrAmm* ScrAmm::of(const platform::physics::Collider& other) {
    Object& o = other.object();
    if (o.tag() != "Amm") return nullptr;
    return o.get_in_parent<ScrAmm>();
}

void ScrAmm::remove() {
    // The bullet is the object tagged "Amm" that carries this component.
    runtime().destroy(&object());
}

void ScrAmm::on_start() {
    platform::scene::Runtime& rt = runtime();
    rt.destroy_after(&object(), kLifetime_s);
    if (Object* tpl = soundAmm.get()) {
        Object& sound = rt.clone_at(*tpl, object().position(), Quat(1, 0, 0, 0));
        rt.destroy_after(&sound, kShotSoundLife_s);
    }
}

void ScrAmm::on_trigger_enter(platform::physics::Collider& other) {
    Object& o = other.object();
    // Everything else that a bullet hurts removes it itself when it takes the damage.
    if (o.tag() == "Wood" || o.tag() == "Ston" || o.tag() == "Home") remove();
}

}  // namespace quellmir
