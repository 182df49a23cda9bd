#include "platform/scene/camera.h"

#include "platform/scene/runtime.h"

namespace quellmir::platform::scene {

Camera* Camera::main(const Runtime& rt) {
    // Called by every name plate and health bar each frame, so it looks only at the objects
    // that carry a camera (a tag search would walk the whole scene each time).
    for (Object* o : rt.camera_holders()) {
        if (!o->active_in_hierarchy() || o->tag() != "MainCamera") continue;
        for (Camera* c : o->get_all<Camera>())
            if (c->enabled()) return c;
    }
    return nullptr;
}

}  // namespace quellmir::platform::scene
