#pragma once
// The HUD's word for the time of day beside the world clock: "Day · dusk in 3:20". The clock
// itself counts seconds down from 350, which tells a newcomer nothing about when night falls.
// Local to each peer; reads the director's clock and sun.
#include <string>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class WorldClockLabel : public platform::scene::Component {
public:
    enum class Phase { Day, Dusk, Night, Dawn };
    struct Reading {
        Phase phase = Phase::Day;
        float next_in_s = 0;  // seconds until the next phase begins
    };

    platform::scene::Ref<platform::ui::Text> text;

    // What the clock says. From 350 down to 300 it is night, except in a room's first cycle,
    // which starts with the full day it was made with: a sun still up (`sun_up`) tells them apart.
    static Reading read(float clock_s, bool sun_up);
    static const char* name_of(Phase p);
    // "Night · dawn in 0:42".
    static std::string label(const Reading& r);
    static Vec4 colour_of(Phase p);

    void on_frame() override;
};

}  // namespace quellmir
