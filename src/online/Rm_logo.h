#pragma once
// The splash scene's controller: makes sure a sound volume is stored, then moves straight on
// to the name scene. Local to each device.
#include "platform/scene/component.h"

namespace quellmir {

class Rm_logo : public platform::scene::Component {
public:
    void on_start() override;
};

}  // namespace quellmir
