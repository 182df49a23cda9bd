#include "content/online_scenes.h"

#include <string>

#include "content/leaderboard_screen.h"
#include "content/ui_palette.h"
#include "hostpage/host_page_components.h"
#include "hud/save_failure_note.h"
#include "online/Rm_Lobby.h"
#include "online/Rm_LobbyAuto.h"
#include "online/Rm_Name.h"
#include "online/Rm_logo.h"
#include "online/farewell_note.h"
#include "online/game_lobby.h"
#include "online/online_settings.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "player_name/player_name.h"

namespace quellmir::content {

namespace b = platform::ui::build;
using platform::scene::Object;
using platform::scene::Ref;
using platform::scene::Runtime;
using platform::ui::TextAlign;

namespace {

constexpr Vec4 kSky{0.45f, 0.62f, 0.85f, 1};
using palette::kButton;
using palette::kPanel;
constexpr Vec4 kTitle{1, 0.97f, 0.86f, 1};

void scene_camera(Runtime& rt) {
    Object& cam = rt.create("Main Camera");
    cam.set_tag("MainCamera");
    cam.add<platform::scene::Camera>().clear_color = kSky;
    cam.set_local_position({0, 6, -12});
    Object& sun = rt.create("Sun");
    sun.add<platform::scene::Light>();
    sun.look_at({0.3f, -1, 0.6f});
}

Object& title(Object& canvas, const char* text, float size, float y) {
    auto& t = b::text(canvas, "Title", text, size, TextAlign::MiddleCenter, kTitle);
    b::fixed(t.object(), b::kTop, {0, y}, {900, size * 1.6f});
    return t.object();
}

void build_splash(Runtime& rt) {
    scene_camera(rt);
    Object& canvas = b::canvas(rt, "Canvas_Splash");
    title(canvas, "Quellmir", 96, -260);
    auto& sub = b::text(canvas, "Subtitle", "survive together", 28, TextAlign::MiddleCenter, kTitle);
    b::fixed(sub.object(), b::kTop, {0, -350}, {600, 40});
    rt.create("Rm_logo").add<Rm_logo>();
}

void build_name(Runtime& rt) {
    scene_camera(rt);
    Object& canvas = b::canvas(rt, "Canvas_Name");
    title(canvas, "Quellmir", 72, -120);
    auto& panel = b::image(canvas, "Panel_Name", kPanel);
    b::fixed(panel.object(), b::kCenter, {0, -40}, {520, 240});
    auto& label = b::text(panel.object(), "Label", "Your name", 26, TextAlign::MiddleCenter);
    b::fixed(label.object(), b::kTop, {0, -36}, {400, 36});
    auto& field = b::input_field(panel.object(), "inputName", "Your name");
    field.byte_limit = online::kMaxNameBytes;
    b::fixed(field.object(), b::kCenter, {0, 10}, {400, 48});
    auto& lobby = b::button(panel.object(), "btnLobby", "Play", kButton);
    b::fixed(lobby.object(), b::kBottom, {0, 24}, {220, 56});
    // The board of every player's best, over the name scene, with its own way back. In the top
    // corner: an upright phone has no room beside the reward button at the bottom.
    auto& board = leaderboard_button(canvas, canvas, "btnLeaderboard");
    b::fixed(board.object(), b::kTopRight, {-24, -24}, {220, 48});
    // The reward button only asks the page; the page decides whether a reward follows.
    auto& reward = b::button(canvas, "btnReward", "Watch a video for a bonus", kButton);
    b::fixed(reward.object(), b::kBottom, {0, 40}, {380, 48});

    // Why the last room ended, on a dark band just above the name panel.
    auto& band = b::image(panel.object(), "Panel_Farewell", Vec4(0.05f, 0.05f, 0.08f, 0.85f));
    b::fixed(band.object(), b::kTop, {0.5f, 0}, {0, 12}, {560, 52});
    auto& why = b::text(band.object(), "txt_farewell", "", 28, TextAlign::MiddleCenter, {1, 0.78f, 0.45f, 1});
    b::stretch(why.object());
    band.object().set_active(false);

    hud::make_save_failure_note(canvas);

    Object& ctl = rt.create("Rm_Name");
    auto& note = ctl.add<online::FarewellNote>();
    note.panel = &band.object();
    note.text = &why;
    auto& name = ctl.add<Rm_Name>();
    name.inputName = &field;
    Ref<Rm_Name> self(&name);
    // Every change is stored, so the name is current whenever the lobby button is pressed.
    field.on_value_changed.emplace_back([self, f = Ref<platform::ui::InputField>(&field)](const std::string&) {
        if (self && f) self->SetName(*f.get());
    });
    lobby.add_listener([self] {
        if (self) self->btnLobby();
    });
    auto& rewarder = reward.object().add<onHtml_Reward>();
    Ref<onHtml_Reward> r(&rewarder);
    reward.add_listener([r] {
        if (r) r->btnOnHtmlReward();
    });
    // Adverts may show while the player is in the menus.
    ctl.add<onHtml_Ads>();
}

// The "connecting" overlay over the whole screen; returns it (shown at start).
Object& connect_overlay(Object& canvas, Ref<platform::ui::Text>* text_out) {
    auto& back = b::image(canvas, "panel_connect", Vec4(0.05f, 0.05f, 0.08f, 0.85f));
    b::stretch(back.object());
    auto& t = b::text(back.object(), "txt_con", "Connecting...", 34, TextAlign::MiddleCenter, kTitle);
    b::stretch(t.object());
    if (text_out) *text_out = &t;
    return back.object();
}

// One row of the room browser: a button; child 0 the room name, child 1 the player count.
Object& row_template(Object& content) {
    auto& btn = b::button(content, "btnJoin", "", kButton);
    platform::ui::rect_of(btn.object()).size_delta = {0, 48};
    auto& name = b::text(btn.object(), "Name", "ch", 24, TextAlign::MiddleLeft, Vec4(0.1f, 0.1f, 0.1f, 1));
    b::stretch(name.object(), {0, 0}, {0.7f, 1}, {16, 0}, {0, 0});
    auto& count =
        b::text(btn.object(), "Count", "0/20", 24, TextAlign::MiddleRight, Vec4(0.1f, 0.1f, 0.1f, 1));
    b::stretch(count.object(), {0.7f, 0}, {1, 1}, {0, 0}, {-16, 0});
    btn.object().set_active(false);
    return btn.object();
}

void build_lobby_browser(Runtime& rt, Object& canvas) {
    auto& settings = rt.service<online::OnlineSettings>();
    auto& sv_text = b::text(canvas, "txt_sv", "server:", 26, TextAlign::MiddleLeft, kTitle);
    b::fixed(sv_text.object(), b::kTopLeft, {24, -100}, {300, 36});

    auto& view = b::scroll_view(canvas, "scollview", kPanel);
    // Between the region buttons and the two buttons at the bottom on any screen: a short
    // landscape phone gets fewer rows, never rows under "New room".
    b::stretch(view.object(), {0.5f, 0}, {0.5f, 1}, {-316, 88}, {316, -152});
    Object& content = *view.content.get();
    auto& rows = content.add<platform::ui::VerticalLayoutGroup>();
    rows.spacing = 6;
    rows.fit_content = true;
    rows.padding = {8, 8, 8, 8};
    Object& tpl = row_template(content);

    Object& ctl = rt.create("Rm_Lobby");
    auto& lobby = ctl.add<Rm_Lobby>();
    lobby.scollview = &view;
    lobby.perfab_btnJoin = &tpl;
    lobby.txt_sv = &sv_text;
    Ref<Rm_Lobby> self(&lobby);

    // Region buttons along the top right, one per configured code.
    float x = -24;
    for (auto it = settings.regions.rbegin(); it != settings.regions.rend(); ++it) {
        const std::string code = *it;
        auto& btn = b::button(canvas, "btnSV_" + code, code, kButton);
        b::fixed(btn.object(), b::kTopRight, {x, -100}, {110, 40});
        btn.add_listener([self, code] {
            if (self) self->btnSV(code);
        });
        x -= 122;
    }
    auto& create = b::button(canvas, "btnCreateRoom", "New room", kButton);
    b::fixed(create.object(), b::kBottom, {-130, 24}, {220, 48});
    create.add_listener([self] {
        if (self) self->btnCreateRoom();
    });
    auto& relobby = b::button(canvas, "btnReLobby", "Refresh", kButton);
    b::fixed(relobby.object(), b::kBottom, {130, 24}, {220, 48});
    relobby.add_listener([self] {
        if (self) self->ReLobby();
    });

    lobby.panel_connect = &connect_overlay(canvas, &lobby.txt_con);
}

void build_lobby_auto(Runtime& rt, Object& canvas) {
    Object& ctl = rt.create("Rm_LobbyAuto");
    auto& lobby = ctl.add<Rm_LobbyAuto>();
    lobby.room_name = rt.service<online::OnlineSettings>().room;
    lobby.panel_connect = &connect_overlay(canvas, &lobby.txt_con);
    lobby.txt_con->text = Rm_LobbyAuto::kFindingText;
}

void build_lobby(Runtime& rt) {
    // The lobby sends the stored name as the nickname; a client that starts here (straight
    // into a room) has not been through the name scene that makes one.
    online::ensure_stored_name(rt);
    scene_camera(rt);
    Object& canvas = b::canvas(rt, "Canvas_Lobby");
    title(canvas, "Choose a room", 48, -40);
    const auto& settings = rt.service<online::OnlineSettings>();
    if (settings.auto_join || !settings.room.empty())
        build_lobby_auto(rt, canvas);
    else
        build_lobby_browser(rt, canvas);
    hud::make_save_failure_note(canvas);
    // The page's adverts stay out of the way once the player is on the way into a room.
    rt.create("offHtml_Ads").add<offHtml_Ads>();
}

}  // namespace

void define_online_scenes() {
    platform::scene::define_scene(kSplashScene, build_splash);
    platform::scene::define_scene(online::kNameScene, build_name);
    platform::scene::define_scene(online::kLobbyScene, build_lobby);
}

}  // namespace quellmir::content
