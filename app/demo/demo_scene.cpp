#include "app/demo/demo_scene.h"

#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::app::demo {

void register_demo_scene() {
    platform::scene::define_scene("demo", [](platform::scene::Runtime& rt) {
        auto& cam = rt.create("Main Camera");
        cam.tag = "MainCamera";
        cam.add<platform::scene::Camera>();
    });
}

}  // namespace quellmir::app::demo
