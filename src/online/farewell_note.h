#pragma once
// The name scene's line that says why the last room ended (the connection, the server, a
// death), from hud::HudServices::farewell. Shown while the scene lasts; the word is spent once
// the player moves on, so a later plain exit comes back to a quiet name scene.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class Text;
}

namespace quellmir::online {

class FarewellNote : public platform::scene::Component {
public:
    platform::scene::ObjectRef panel;  // hidden when there is nothing to say
    platform::scene::Ref<platform::ui::Text> text;

    void on_start() override;
    void on_destroy() override;
};

}  // namespace quellmir::online
