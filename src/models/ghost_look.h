#pragma once
// Draws every mesh below its object see-through and pale: how a building held in front of
// the player reads as "not placed yet". Each mesh is tinted once, when it first shows up
// below; a mesh moved out again keeps the tint, so the placed building is a fresh copy.
#include <vector>

#include "platform/math.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::models {

class GhostLook : public platform::scene::Component {
public:
    Vec4 tint{0.8f, 1.0f, 0.85f, 0.5f};  // multiplied into each mesh's own tint

    GhostLook() = default;
    GhostLook(const GhostLook& o) : Component(o), tint(o.tint) {}  // a copy starts with nothing tinted

    void on_late_frame() override;

private:
    std::vector<platform::scene::Ref<platform::render::MeshRenderer>> tinted_;
};

}  // namespace quellmir::models
