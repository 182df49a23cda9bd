#include "hud/UI_Player.h"

#include "hud/hud_services.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/slider.h"

namespace quellmir {

namespace {
constexpr const char* kSoundKey = "sound";
constexpr double kSoundSaveDelay_s = 0.5;  // a drag of the slider writes the file once, not every frame
}  // namespace

UI_Player* UI_Player::In() { return platform::scene::instance<UI_Player>(); }

void UI_Player::on_create() {
    runtime().set_instance(this);
    // Decided once: the control scheme never changes while the scene lives.
    if (hud::runs_on_phone(runtime())) {
        con_pc = false;
    } else {
        con_pc = true;
        panel_Touch.set_active(false);
    }
}

void UI_Player::on_start() {
    auto& prefs = runtime().service<platform::prefs::Prefs>();
    auto& audio = runtime().service<platform::audio::Audio>();
    if (prefs.has(kSoundKey)) {
        // A stored value out of range is clamped and one that is not a number refused by the
        // audio service, so a damaged preference cannot make the game silent by accident.
        audio.set_master_volume(prefs.get_float(kSoundKey, 1));
    } else {
        audio.set_master_volume(1);
        prefs.set_float(kSoundKey, 1);
    }
    if (auto* b = btnFood.get()) b->interactable = false;
    if (auto* b = btnMiner.get()) b->interactable = false;
}

void UI_Player::on_frame() {
    auto& in = runtime().service<platform::input::Input>();
    using platform::input::Key;
    // The letter B typed into the chat is text, not the bag key.
    if (in.key_down(Key::B) && !hud::chat_being_edited(runtime())) {
        if (auto* bag = panel_Bag.get()) bag->set_active(!bag->active_self());
    }
    if (in.key_down(Key::Escape)) {
        // One press closes one panel, the most urgent first.
        for (platform::scene::ObjectRef* p : {&panel_over, &panel_Craft, &panel_Bag}) {
            if (auto* o = p->get(); o && o->active_self()) {
                o->set_active(false);
                break;
            }
        }
    }
}

void UI_Player::btn_sound(platform::ui::Slider& slider) {
    runtime().service<platform::audio::Audio>().set_master_volume(slider.value);
    auto& prefs = runtime().service<platform::prefs::Prefs>();
    prefs.set_float(kSoundKey, runtime().service<platform::audio::Audio>().master_volume());
    if (!pending("SaveSound"))
        after("SaveSound", kSoundSaveDelay_s, [this] { runtime().service<platform::prefs::Prefs>().save(); });
}

void UI_Player::btnExit() {
    // Rooms give inactive players no time to live, so keeping the player inactive removes it
    // at once; the connection controller loads the name scene when the service is back.
    hud::leave_room(runtime());
}

}  // namespace quellmir
