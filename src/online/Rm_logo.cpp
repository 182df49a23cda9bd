/*
 * Writes the volume 1.0 only when no "sound" entry exists, so a level stored earlier survives the
 * next start.
 */
#include "online/Rm_logo.h"

#include "online/game_lobby.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"

namespace quellmir {

void Rm_logo::on_start() {
    auto& prefs = runtime().service<platform::prefs::Prefs>();
    if (!prefs.has("sound")) {
        prefs.set_float("sound", 1.0f);
        prefs.save();
    }
    runtime().load_scene(online::kNameScene);
}

}  // namespace quellmir
