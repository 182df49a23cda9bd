/*
 * Treats the source's current clip as the engine's state, moving it from start to loop to stop as
 * the handbrake changes or a clip runs out, then easing the loop's pitch.
 */
#include "world/EngineSound.h"

#include <cmath>

#include "platform/math.h"
#include "world/CarDrive.h"

namespace quellmir {

void EngineSound::on_start() {
    source = object().get<platform::audio::AudioSource>();
    car = object().get<CarDrive>();
}

void EngineSound::on_frame() {
    platform::audio::AudioSource* src = source.get();
    const CarDrive* drive = car.get();
    if (!src || !drive) return;
    auto switch_to = [src](const std::string& clip) {
        src->clip = clip;
        src->play();
    };
    if (drive->handbrake && src->clip == rolling) switch_to(stopping);
    if (!drive->handbrake && (src->clip == stopping || src->clip.empty())) {
        switch_to(starting);
        src->pitch = 1;
    }
    if (!drive->handbrake && !src->is_playing()) switch_to(rolling);
    if (src->clip == rolling) {
        // An authored flat-out speed of 0 would pitch the engine to infinity.
        float rise = flatoutSpeed > 0 ? std::fabs(drive->speed) / flatoutSpeed : 0.0f;
        // At 10 km/h with the default settings the target is 0.7 + 10 / 20 = 1.2, so a pitch of 1
        // moves to 1.01 this frame.
        src->pitch = lerp01(src->pitch, minPitch + rise, pitchSpeed);
    }
}

}  // namespace quellmir
