#include "world/Trap_Forwerd.h"

#include "platform/scene/runtime.h"

namespace quellmir {

void Trap_Forwerd::on_frame() {
    if (!trap_on) return;
    platform::scene::Object* plate = trap.get();
    if (!plate) return;
    Vec3 s = plate->local_scale();
    if (s.z < kLimit) {
        plate->set_local_scale(s + Vec3(0, 0, kGrowthPerS) * runtime().delta_time());
    } else {
        // The reset puts the other two axes back to 1 as well.
        plate->set_local_scale(kRestScale);
        trap_on = false;
    }
}

}  // namespace quellmir
