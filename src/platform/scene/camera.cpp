#include "platform/scene/camera.h"

#include "platform/scene/runtime.h"

namespace quellmir::platform::scene {

Camera* Camera::main(const Runtime& rt) {
    for (Object* o : rt.find_all_with_tag("MainCamera"))
        for (Camera* c : o->get_all<Camera>())
            if (c->enabled()) return c;
    return nullptr;
}

}  // namespace quellmir::platform::scene
