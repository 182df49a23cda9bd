#pragma once
// The middle of the camera rig: the rig's camera and the pivot between the rig and the camera.
// Rig (turns about the vertical) -> pivot (tilts) -> camera (slides along its offset).
#include "platform/math.h"
#include "player/TargetFollowerBase.h"

namespace quellmir {

class PivotCameraBase : public TargetFollowerBase {
public:
    platform::scene::ObjectRef m_Cam;    // the first camera among the rig's descendants
    platform::scene::ObjectRef m_Pivot;  // that camera's parent
    Vec3 m_LastTargetPosition{0, 0, 0};  // kept for authored data; unused

protected:
    void find_camera_and_pivot();
};

}  // namespace quellmir
