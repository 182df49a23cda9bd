/*
 * Polls the preference store each frame for a save failure not yet told, shows it in a band and
 * hides the band by timer. The factory builds the band hidden and puts the note on a separate
 * object, so hiding the band does not stop the polling.
 */
#include "hud/save_failure_note.h"

#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::hud {

namespace b = platform::ui::build;

void SaveFailureNote::on_frame() {
    auto& prefs = runtime().service<platform::prefs::Prefs>();
    if (prefs.untold_save_failure().empty()) return;
    if (auto* t = text.get()) t->text = prefs.untold_save_failure() + ". The game plays on without saving.";
    band.set_active(true);
    // Without this the next frame would find the same failure again and schedule another hide.
    prefs.mark_save_failure_told();
    after("HideNote", kShownS, [this] { band.set_active(false); });
}

SaveFailureNote& make_save_failure_note(platform::scene::Object& canvas) {
    auto& back = b::image(canvas, "Panel_SaveFailed", Vec4(0.35f, 0.05f, 0.05f, 0.88f));
    back.raycast_target = false;  // the game goes on under it
    b::stretch(back.object(), {0, 0.5f}, {1, 0.5f}, {12, 80}, {-12, 150});
    auto& t = b::text(back.object(), "txt_save_failed", "", 20, platform::ui::TextAlign::MiddleCenter);
    b::stretch(t.object(), {0, 0}, {1, 1}, {12, 4}, {-12, -4});
    back.object().set_active(false);
    auto& note = canvas.runtime().create("SaveFailureNote", &canvas).add<SaveFailureNote>();
    note.band = &back.object();
    note.text = &t;
    return note;
}

}  // namespace quellmir::hud
