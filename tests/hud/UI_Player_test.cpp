/*
 * Checks the HUD's main component through scripted keys and pointer moves: which controls a
 * platform gets, how the bag and Escape keys act on the panels, how the sound setting is kept and
 * how the exit button leaves a room. A fixture builds the HUD after the platform flag and any
 * preference store are in place, because these are read at start-up. The last exit test replaces
 * the plain callback with two runtimes joined by a loopback server.
 */
#include "hud/UI_Player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "content/hud_layout.h"
#include "hud/hud_services.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/prefs/file_backend.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "platform/ui/slider.h"

using namespace quellmir;
using namespace quellmir::platform;
using input::Key;

namespace {

// The game room's HUD on a headless runtime, posing as a phone or a desktop.
struct HudRoom {
    // The runtime comes first, so it is destroyed last, after the HUD struct that refers to its
    // objects.
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
    input::ScriptedInput* dev = nullptr;
    content::Hud hud;

    explicit HudRoom(bool phone, std::unique_ptr<prefs::PrefsBackend> store = nullptr) {
        Runtime::Scope s(*rt);
        // A stored sound must be available when the HUD starts, so the store is installed before
        // anything is built. Without one, the runtime's own preferences are used.
        if (store) rt->install(std::make_unique<prefs::Prefs>(std::move(store)));
        dev = &rt->service<input::Input>().use_scripted();
        // The choice of controls is made once, so the flag has to be set before the HUD's first
        // frame.
        rt->service<hud::HudServices>().phone = phone;
        hud = content::build_hud(*rt);
        tick();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rt->tick(1.0 / 60);
    }
    void tap(Key k) {
        // A tap is only queued here; the frame that follows lets the HUD see it.
        dev->tap(k);
        tick();
    }
    Object& bag() { return *hud.ui->panel_Bag.get(); }
    Object& craft() { return *hud.ui->panel_Craft.get(); }
    Object& over() { return *hud.ui->panel_over.get(); }
    Vec2 centre_of(Object& o) {
        // The object must have a screen rectangle, as the result is dereferenced directly. Using
        // the event system's own screen size puts the point where a click will be looked up.
        return ui::screen_rect(o, rt->service<ui::EventSystem>().screen_size())->center();
    }
};

}  // namespace

TEST(UI_Player, PhonesKeepTheTouchPanelOthersHideIt) {
    struct Case {
        const char* platform;
        bool phone;
        bool con_pc;
        bool touch_shown;
    } cases[] = {
        {"Android or iOS", true, false, true},
        {"desktop or browser", false, true, false},
    };
    for (auto& c : cases) {
        HudRoom room(c.phone);
        // The scope opened in the constructor ended with it, so the test opens its own for static
        // lookups such as UI_Player::In().
        Runtime::Scope s(*room.rt);
        EXPECT_EQ(UI_Player::In(), room.hud.ui) << c.platform;
        EXPECT_EQ(room.hud.ui->con_pc, c.con_pc) << c.platform;
        EXPECT_EQ(room.hud.ui->panel_Touch->active_self(), c.touch_shown) << c.platform;
        room.tick(60);
        EXPECT_EQ(room.hud.ui->con_pc, c.con_pc) << "decided once";
    }
}

TEST(UI_Player, StationButtonsStartNotInteractable) {
    HudRoom room(false);
    EXPECT_FALSE(room.hud.ui->btnFood->interactable);
    EXPECT_FALSE(room.hud.ui->btnMiner->interactable);
}

TEST(UI_Player, BTogglesTheBagExceptWhileTheChatIsBeingEdited) {
    HudRoom room(false);
    Runtime::Scope s(*room.rt);
    EXPECT_FALSE(room.bag().active_self());
    room.tap(Key::B);
    EXPECT_TRUE(room.bag().active_self());
    room.tap(Key::B);
    EXPECT_FALSE(room.bag().active_self());

    // Click into the chat field and type a B: it is a letter of the line, not the bag key.
    room.dev->move_pointer(room.centre_of(room.hud.chat_input->object()));
    room.dev->click(input::MouseButton::Left);
    room.tick();
    // Without focus in the field, the next B would open the bag and the test would fail for the
    // wrong reason.
    ASSERT_TRUE(room.hud.chat_input->is_being_edited());
    room.tap(Key::B);
    EXPECT_FALSE(room.bag().active_self());
    EXPECT_EQ(room.hud.chat_input->text, "b");
    room.tap(Key::Return);  // the line ends; B is the bag key again
    room.tap(Key::B);
    EXPECT_TRUE(room.bag().active_self());
}

TEST(UI_Player, EscapeClosesOnePanelPerPressMostUrgentFirst) {
    HudRoom room(false);
    Runtime::Scope s(*room.rt);
    // Both panels are open, yet one press closes panel_over alone and the bag waits for the next.
    room.over().set_active(true);
    room.bag().set_active(true);
    room.tap(Key::Escape);
    EXPECT_FALSE(room.over().active_self());
    EXPECT_TRUE(room.bag().active_self());
    room.tap(Key::Escape);
    EXPECT_FALSE(room.bag().active_self());

    // With all three open, the order is panel_over, then the crafting panel, then the bag. No
    // frame apart from the taps runs in between, so each press must close exactly one.
    room.over().set_active(true);
    room.craft().set_active(true);
    room.bag().set_active(true);
    room.tap(Key::Escape);
    room.tap(Key::Escape);
    EXPECT_FALSE(room.over().active_self());
    EXPECT_FALSE(room.craft().active_self());
    EXPECT_TRUE(room.bag().active_self());
    room.tap(Key::Escape);
    room.tap(Key::Escape);  // nothing left to close
    EXPECT_FALSE(room.bag().active_self());
}

TEST(UI_Player, MutingWithTheSliderSurvivesARestart) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("quellmir_hud_sound_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        HudRoom room(false, std::make_unique<prefs::FileBackend>(dir.string()));
        Runtime::Scope s(*room.rt);
        auto& prefs = room.rt->service<prefs::Prefs>();
        // The default of -1 is no valid volume, so reading 1 proves that a value was really
        // stored.
        EXPECT_FLOAT_EQ(prefs.get_float("sound", -1), 1);  // a first start stores full volume
        Object& slider = room.rt->find("Slider_Sound")->get<ui::Slider>()->object();
        auto r = *ui::screen_rect(slider, {1280, 720});
        room.dev->move_pointer(r.center());
        room.dev->press(input::MouseButton::Left);
        room.tick();
        // The pointer ends 40 units left of the slider, so the value must stop at 0 and not go
        // below it.
        room.dev->move_pointer({r.min.x - 40, r.center().y});  // dragged past the left end
        room.tick();
        room.dev->release(input::MouseButton::Left);
        room.tick();
        EXPECT_FLOAT_EQ(room.rt->service<audio::Audio>().master_volume(), 0);
        // 40 frames are about 0.67 s, during which the pending change must reach the file. The
        // first room is destroyed only after that is confirmed.
        room.tick(40);  // the store writes its file once the drag has settled
        EXPECT_FALSE(prefs.dirty());
    }
    {
        // A new runtime on the same directory plays the part of a restart: only the file carries
        // the volume over.
        HudRoom room(false, std::make_unique<prefs::FileBackend>(dir.string()));
        Runtime::Scope s(*room.rt);
        room.tick();
        EXPECT_FLOAT_EQ(room.rt->service<audio::Audio>().master_volume(), 0);
        EXPECT_FLOAT_EQ(room.rt->find("Slider_Sound")->get<ui::Slider>()->value, 0);
    }
    std::filesystem::remove_all(dir);
}

// Numbers are limited to the range 0 to 1, so 7 gives 1 and -1 gives 0. A value of another type
// counts as absent and gives full volume: even the integer 0 yields 1, not silence.
TEST(UI_Player, AStoredSoundOutsideItsRangeIsClamped) {
    struct Case {
        prefs::Value stored;
        float volume;
    } cases[] = {
        {0.25f, 0.25f}, {7.0f, 1.0f}, {-1.0f, 0.0f}, {std::string("loud"), 1.0f}, {int32_t{0}, 1.0f}};
    for (auto& c : cases) {
        prefs::Entries e;
        e["sound"] = c.stored;
        HudRoom room(false, std::make_unique<prefs::MemoryBackend>(e));
        EXPECT_FLOAT_EQ(room.rt->service<audio::Audio>().master_volume(), c.volume);
    }
}

TEST(UI_Player, ExitLeavesTheRoomThroughTheNetworkingService) {
    HudRoom room(false);
    Runtime::Scope s(*room.rt);
    int leaves = 0;
    // A counter takes the place of the networking service and reports success, so the test sees
    // exactly one request per click.
    room.rt->service<hud::HudServices>().leave_room = [&] {
        ++leaves;
        return true;
    };
    Object& exit = *room.rt->find("btnExit");
    room.dev->move_pointer(room.centre_of(exit));
    room.dev->click(input::MouseButton::Left);
    room.tick();
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(room.rt->service<ui::EventSystem>().is_pointer_over_ui());

    // With no callback set, the exit must do no more than report it. The method is called directly
    // here, as the click itself was checked above.
    room.rt->service<hud::HudServices>().leave_room = nullptr;
    log::Capture cap;
    log::set_quiet(true);
    room.hud.ui->btnExit();
    log::set_quiet(false);
    EXPECT_TRUE(cap.contains("hud: the exit button found no networking service to leave the room through"));
}

TEST(UI_Player, ExitButtonLeavesTheLoopbackRoomAtOnce) {
    net::LoopbackServer server;
    Runtime other;
    // The second runtime plays the other player, connected through the same loopback server, so
    // leaving can be seen from outside.
    other.install(std::make_unique<net::Network>(other, server.make_transport()));
    HudRoom room(false);
    room.rt->install(std::make_unique<net::Network>(*room.rt, server.make_transport()));
    auto& me = room.rt->service<net::Network>();
    auto& them = other.service<net::Network>();
    auto step = [&] {
        // Both clients run a frame before the server advances by the same time, so what they send
        // can be handled in the same step.
        room.tick();
        other.tick(1.0 / 60);
        server.step(1.0 / 60);
    };
    auto step_until = [&](auto cond) {
        // Gives up after 600 steps, or 10 s of game time, so a condition that never comes true
        // fails the test instead of hanging it.
        for (int i = 0; i < 600 && !cond(); ++i) step();
        return cond();
    };
    ASSERT_TRUE(me.connect_using_settings());
    ASSERT_TRUE(them.connect_using_settings());
    ASSERT_TRUE(step_until([&] {
        return me.state() == net::ClientState::OnMaster && them.state() == net::ClientState::OnMaster;
    }));
    net::RoomOptions options;
    options.max_players = 20;
    options.player_ttl_ms = 0;  // as the game creates its rooms
    ASSERT_TRUE(me.create_room("ch1", options));
    ASSERT_TRUE(step_until([&] { return me.in_room(); }));
    ASSERT_TRUE(them.join_room("ch1"));
    // Waits until the other side lists both players; otherwise the final count of one could be met
    // before the leave was ever seen.
    ASSERT_TRUE(step_until([&] { return them.in_room() && them.players().size() == 2; }));

    Runtime::Scope s(*room.rt);
    room.dev->move_pointer(room.centre_of(*room.rt->find("btnExit")));
    room.dev->click(input::MouseButton::Left);
    ASSERT_TRUE(step_until([&] { return !me.in_room(); }));
    // Kept inactive with no time to live: the other player sees it gone at once.
    EXPECT_TRUE(step_until([&] { return them.players(true).size() == 1; }));
}

#ifdef QUELLMIR_TEST_HAS_DEVICE
#include "platform/device/device.h"

TEST(UI_Player, ThePlatformIdentityPicksTheControls) {
    using platform::device::Os;
    for (Os os : {Os::Android, Os::IOS, Os::Other}) {
        Runtime rt;
        Runtime::Scope s(rt);
        // Only the device's identity is set, not the phone flag that the fixture sets, so the HUD
        // must derive its controls from it. It has to be in place before the HUD is built.
        rt.service<platform::device::Device>().os = os;
        content::Hud hud = content::build_hud(rt);
        rt.tick(1.0 / 60);
        EXPECT_EQ(hud.ui->con_pc, os == Os::Other);
        EXPECT_EQ(hud.ui->panel_Touch->active_self(), os != Os::Other);
    }
}
#endif
