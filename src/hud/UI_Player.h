#pragma once
// The heads-up display of the game room, a scene-wide singleton. It holds the widgets other
// components write (vitals bars, score, station buttons, game-over panel), picks keyboard
// and mouse or touch controls once at creation, keeps the master volume in the preference
// "sound", closes panels with the keyboard, and leaves the room on the exit button.
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "platform/ui/slider.h"

namespace quellmir {

class UI_Player : public platform::scene::Component {
public:
    platform::scene::ObjectRef panel_Bag;  // toggled with the B key
    platform::scene::ObjectRef panel_Craft;
    platform::scene::ObjectRef panel_over;  // shown when the local player's health reaches 0
    platform::scene::Ref<platform::ui::Slider> slider_HP;
    platform::scene::Ref<platform::ui::Slider> slider_Food;
    platform::scene::Ref<platform::ui::Slider> slider_Water;
    platform::scene::Ref<platform::ui::Text> txt_score;
    platform::scene::Ref<platform::ui::Button> btnFood;   // pressable only near a fire
    platform::scene::Ref<platform::ui::Button> btnMiner;  // pressable only near a miner
    bool bool_food = false;
    bool bool_miner = false;
    // Half extents of the playable map: x spans [-x, x], z spans [-y, y]. Authored with the
    // terrain, which must cover exactly this area.
    Vec2 Map_Size{200, 200};
    platform::scene::ObjectRef panel_Touch;  // the on-screen controls
    bool con_pc = true;                      // true: keyboard and mouse; false: touch

    static UI_Player* In();

    // Bound to the sound slider's value change.
    void btn_sound(platform::ui::Slider& slider);
    // Bound to the exit button.
    void btnExit();

    void on_create() override;
    void on_start() override;
    void on_frame() override;
};

}  // namespace quellmir
