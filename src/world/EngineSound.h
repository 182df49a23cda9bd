#pragma once
// The car's engine: a start, a rolling loop pitched by speed, and a stop when the car is
// parked. Every peer plays it from its own copy of the car's driving state.
#include <string>

#include "platform/audio/audio_source.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class CarDrive;

class EngineSound : public platform::scene::Component {
public:
    std::string starting;  // clip names, authored
    std::string rolling;
    std::string stopping;
    float flatoutSpeed = 20;  // the speed (km/h) at which the pitch has risen by 1
    float minPitch = 0.7f;
    float pitchSpeed = 0.05f;                                   // easing factor of the pitch per frame
    platform::scene::Ref<platform::audio::AudioSource> source;  // on this object, taken at start
    platform::scene::Ref<CarDrive> car;                         // on this object, taken at start

    void on_start() override;
    void on_frame() override;
};

}  // namespace quellmir
