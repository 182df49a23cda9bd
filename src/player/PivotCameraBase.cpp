#include "player/PivotCameraBase.h"

#include "platform/scene/camera.h"
#include "platform/scene/object.h"

namespace quellmir {

void PivotCameraBase::find_camera_and_pivot() {
    // Below the rig only: the rig's own object holds no camera.
    for (platform::scene::Object* child : object().children())
        if (auto* c = child->get_in_children<platform::Camera>(true)) {
            m_Cam = &c->object();
            m_Pivot = c->object().parent();
            return;
        }
}

}  // namespace quellmir
