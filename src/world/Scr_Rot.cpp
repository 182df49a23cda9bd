/*
 * Adds the same yaw to the object's rotation each physics step.
 */
#include "world/Scr_Rot.h"

#include "platform/scene/object.h"

namespace quellmir {

void Scr_Rot::on_physics_step() { object().rotate_euler_deg({0, kDegreesPerStep, 0}); }

}  // namespace quellmir
