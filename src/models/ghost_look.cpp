#include "models/ghost_look.h"

#include <algorithm>

#include "platform/scene/object.h"

namespace quellmir::models {

void GhostLook::on_late_frame() {
    // The held building changes with the hot bar: forget the meshes that are gone.
    std::erase_if(tinted_, [](const auto& r) { return !r.get(); });
    if (object().child_count() == 0) return;
    for (auto* r : object().get_all_in_children<platform::render::MeshRenderer>()) {
        if (&r->object() == &object()) continue;
        bool seen = std::any_of(tinted_.begin(), tinted_.end(), [r](const auto& t) { return t.get() == r; });
        if (seen) continue;
        r->tint *= tint;
        r->cast_shadows = false;
        tinted_.emplace_back(r);
    }
}

}  // namespace quellmir::models
