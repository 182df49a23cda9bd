#include "online/Rm_Name.h"

#include <limits>
#include <string>
#include <variant>

#include "online/game_lobby.h"
#include "player_name/player_name.h"
#include "platform/hostpage/host_page.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/input_field.h"

namespace quellmir {

namespace {

constexpr const char* kVideoCompletedEntry = "videocompleted";

// A stored name of another type (a damaged or foreign preference file) counts as none, so the
// field never shows a name that the lobby could not send.
bool has_stored_name(const platform::prefs::Prefs& prefs) {
    auto it = prefs.entries().find("name");
    return it != prefs.entries().end() && std::holds_alternative<std::string>(it->second);
}

}  // namespace

void Rm_Name::on_create() {
    // The page calls in by name while this scene is up; the handle turns stale with the scene.
    platform::scene::Ref<Rm_Name> self(this);
    runtime().service<platform::hostpage::HostPage>().set_entry(kVideoCompletedEntry, [self] {
        if (Rm_Name* n = self.get()) n->videocompleted();
    });
}

void Rm_Name::on_destroy() {
    runtime().service<platform::hostpage::HostPage>().clear_entry(kVideoCompletedEntry);
}

void online::ensure_stored_name(platform::scene::Runtime& rt) {
    auto& prefs = rt.service<platform::prefs::Prefs>();
    if (has_stored_name(prefs)) return;
    int32_t n = rt.random().range(100, 10000);  // 100 to 9999
    prefs.set_string("name", "player" + std::to_string(n));
    prefs.save();
}

void Rm_Name::on_start() {
    online::ensure_stored_name(runtime());
    if (auto* field = inputName.get())
        // A stored name the servers would refuse is shown (and so stored again) as it may travel.
        field->set_text(online::stored_name(runtime().service<platform::prefs::Prefs>()));
}

void Rm_Name::SetName(const platform::ui::InputField& field) {
    runtime().service<platform::prefs::Prefs>().set_string("name", field.text);
}

void Rm_Name::btnLobby() {
    runtime().load_scene(online::kLobbyScene);
    auto& prefs = runtime().service<platform::prefs::Prefs>();
    int32_t c = prefs.get_int("ads", 0);
    // The counter comes from the preference file: a negative one restarts the count, and a
    // full one stays full rather than wrapping.
    if (c < 0) c = 0;
    prefs.set_int("ads", c == std::numeric_limits<int32_t>::max() ? c : c + 1);
    prefs.save();
    if (c % 3 == 0) {
        auto& page = runtime().service<platform::hostpage::HostPage>();
        page.eval_script("adinplayAds()");
        page.call_function("offVideoAds", {"offVideo"});
    }
}

void Rm_Name::videocompleted() { runtime().load_scene(online::kLobbyScene); }

}  // namespace quellmir
