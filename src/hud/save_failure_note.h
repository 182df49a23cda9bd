#pragma once
// Tells the player, once a run and on screen, that their progress is not being saved and
// where saving failed (the preference store's first failed save). A band across the screen
// that lets the pointer through and goes away by itself; one in every scene the player meets.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class Text;
}

namespace quellmir::hud {

class SaveFailureNote : public platform::scene::Component {
public:
    static constexpr double kShownS = 12;
    platform::scene::ObjectRef band;  // hidden until there is something to tell
    platform::scene::Ref<platform::ui::Text> text;

    void on_frame() override;
};

// The band and its note under a screen canvas.
SaveFailureNote& make_save_failure_note(platform::scene::Object& canvas);

}  // namespace quellmir::hud
