#include "content/hud_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "hud/UI_HP_Other.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "platform/controls/controls.h"
#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "platform/ui/slider.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

// A stand-in for the game room scene: the room itself is assembled with the player, the
// terrain and the bots; here it holds only the HUD.
void define_hud_room() {
    scene::define_scene("rm_game_hud_only", [](Runtime& rt) { content::build_hud(rt); });
}

}  // namespace

TEST(HudLayout, AHeadlessRoomHoldsTheWholeHud) {
    define_hud_room();
    Runtime rt;
    Runtime::Scope s(rt);
    rt.service<input::Input>().use_scripted();
    rt.load_scene_now("rm_game_hud_only");
    for (int i = 0; i < 180; ++i) rt.tick(1.0 / 60);

    UI_Player* ui = UI_Player::In();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->panel_Bag && ui->panel_Craft && ui->panel_over && ui->panel_Touch);
    EXPECT_TRUE(ui->slider_HP && ui->slider_Food && ui->slider_Water && ui->txt_score);
    EXPECT_TRUE(ui->btnFood && ui->btnMiner);
    EXPECT_EQ(ui->Map_Size, Vec2(content::kMapHalfExtentX, content::kMapHalfExtentZ));
    for (const char* name : {"HotBar", "contac_btnSlotBag", "LogItems", "DragItem", "Inventory",
                             "PanelCatMode", "PanelSlot_Content", "panel_Chat", "inputMess", "Panel_Score",
                             "Txt_Clock", "LookPad", "btnExit", "Slider_Sound", "btnCraftMenu", "btnBag"}) {
        bool found = false;
        for (Object* o : rt.objects()) found = found || (!o->is_template() && o->name == name);
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(rt.service<hud::HudServices>().chat_input.get(), rt.find("inputMess")->get<ui::InputField>());
}

TEST(HudLayout, EveryTouchControlAndButtonIsReachableOnCommonScreens) {
    for (Vec2 screen : {Vec2(1280, 720), Vec2(2340, 1080), Vec2(1024, 768)}) {
        Runtime rt;
        Runtime::Scope s(rt);
        rt.service<ui::Screen>().size = screen;
        rt.service<hud::HudServices>().phone = true;
        content::Hud hud = content::build_hud(rt);
        rt.tick(1.0 / 60);
        auto& es = rt.service<ui::EventSystem>();
        auto& controls = rt.service<controls::Controls>();
        // The centre of each control must hit that control, not a neighbour or the look pad.
        for (const char* name : {"Move", "Atk", "Jump", "Eat", "Craft", "Car", "Boot", "Drift"}) {
            Object* o = controls.joystick(name) ? &controls.joystick(name)->object()
                                                : &controls.button(name)->object();
            auto r = ui::screen_rect(*o, screen);
            ASSERT_TRUE(r) << name;
            EXPECT_EQ(es.hit_test(r->center()), o) << name << " on " << screen.x << "x" << screen.y;
        }
        for (const char* name : {"btnFood", "btnMiner", "btnBag", "btnCraftMenu", "btnExit", "inputMess"}) {
            Object* o = rt.find(name);
            ASSERT_NE(o, nullptr) << name;
            EXPECT_EQ(es.hit_test(ui::screen_rect(*o, screen)->center()), o) << name << " on " << screen.x;
        }
        // The look pad takes what lies between the controls.
        EXPECT_EQ(es.hit_test(screen * 0.5f), hud.look_pad);
    }
}

TEST(HudLayout, TheFloatingBarTemplateIsAWorldCanvas) {
    content::define_hud_templates();
    Runtime rt;
    Runtime::Scope s(rt);
    Object* tmpl = rt.load("Canvas_HP");
    ASSERT_NE(tmpl, nullptr);
    Object& house = rt.create("Home");
    Object& bar = rt.clone(*tmpl, &house);
    auto* c = bar.get<ui::Canvas>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->render_mode, ui::RenderMode::WorldSpace);
    auto* hp = bar.get<UI_HP_Other>();
    ASSERT_NE(hp, nullptr);
    ASSERT_TRUE(hp->slider_hp);
    EXPECT_TRUE(hp->slider_hp->object().is_descendant_of(&bar));  // the clone's own slider
    EXPECT_EQ(ui::world_canvases(rt).size(), 1u);
}
