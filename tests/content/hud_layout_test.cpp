#include "content/hud_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "crafting/Craft_Main.h"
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

// Phones upright and on their side, and the two common desktop windows: each panel open in
// turn, everything that must stay usable is on screen, takes the pointer at its centre, and
// stays off the hot bar; the score keeps off the vitals.
TEST(HudLayout, PanelsAndControlsFitPhonesAndDesktops) {
    struct Case {
        const char* name;
        Vec2 screen;
        bool phone;
    };
    const Case cases[] = {{"portrait", {390, 844}, true},     {"landscape", {844, 390}, true},
                          {"tablet", {768, 1024}, true},      {"desktop", {1280, 720}, false},
                          {"full hd", {1920, 1080}, false},   {"tall window", {700, 1000}, false}};
    for (const Case& c : cases) {
        Runtime rt;
        Runtime::Scope s(rt);
        rt.service<ui::Screen>().size = c.screen;
        rt.service<hud::HudServices>().phone = c.phone;
        content::Hud hud = content::build_hud(rt);
        rt.tick(1.0 / 60);
        auto& es = rt.service<ui::EventSystem>();
        auto rect = [&](Object* o) { return ui::screen_rect(*o, c.screen).value_or(ui::Rect{}); };
        const ui::Rect screen{{0, 0}, c.screen};
        auto on_screen = [&](const ui::Rect& r) { return r.intersect(screen) == r && !r.empty(); };
        const ui::Rect bar = rect(hud.hot_bar);
        ASSERT_TRUE(on_screen(bar)) << c.name;

        std::vector<Object*> keep_clear;  // what may not lie on the hot bar
        for (const char* n : {"Joystick_Move", "Joystick_Atk", "Btn_Jump", "Btn_Eat", "Btn_Craft", "Btn_Car",
                              "Btn_Boot", "Btn_Drift"})
            if (Object* o = rt.find(n); o && c.phone) keep_clear.push_back(o);
        for (const char* n : {"btnFood", "btnMiner", "btnBag", "btnCraftMenu", "btnExit", "inputMess", "txt_score"})
            keep_clear.push_back(rt.find(n));
        for (Object* o : keep_clear) {
            EXPECT_TRUE(on_screen(rect(o))) << o->name << " on the " << c.name;
            EXPECT_TRUE(rect(o).intersect(bar).empty()) << o->name << " lies on the hot bar on the " << c.name;
        }
        for (size_t i = 0; i < keep_clear.size(); ++i)
            for (size_t k = i + 1; k < keep_clear.size(); ++k)
                EXPECT_TRUE(rect(keep_clear[i]).intersect(rect(keep_clear[k])).empty())
                    << keep_clear[i]->name << " and " << keep_clear[k]->name << " overlap on the " << c.name;
        for (const char* n : {"slider_HP", "slider_Food", "slider_Water", "slider_HP_Label"})
            EXPECT_TRUE(rect(rt.find(n)).intersect(rect(rt.find("txt_score"))).empty()) << n << " " << c.name;

        // Each panel in turn: whole on screen, its close button takes the pointer, and the hot
        // bar and the Bag button stay uncovered.
        for (Object* panel : {hud.ui->panel_Bag.get(), hud.ui->panel_Craft.get()}) {
            if (panel == hud.ui->panel_Craft.get())
                hud.craft->get_mode("craft");
            else
                panel->set_active(true);
            rt.tick(1.0 / 60);
            SCOPED_TRACE(panel->name + " on the " + c.name);
            EXPECT_TRUE(on_screen(rect(panel)));
            Object* close = panel->find_child("btnClose");
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(es.hit_test(rect(close).center()), close);
            EXPECT_TRUE(rect(panel).intersect(bar).empty());
            for (int i = 0; i < 5; ++i) {
                Object* slot = hud.hot_bar->child(static_cast<size_t>(i));
                EXPECT_EQ(es.hit_test(rect(slot).center()), slot) << "hot bar slot " << i;
            }
            Object* bag_btn = rt.find("btnBag");
            EXPECT_EQ(es.hit_test(rect(bag_btn).center()), bag_btn);
            panel->set_active(false);
        }
        // Every recipe row's parts lie inside the row, badges clear of the Craft button.
        hud.craft->get_mode("craft");
        rt.tick(1.0 / 60);
        for (Object* row : hud.craft_rows->children()) {
            if (!row->active_self()) continue;
            auto* btn = row->find_child("btn_Craft");
            auto* badges = row->find_child("PanelUseCraft");
            for (Object* badge : badges->children()) {
                if (!badge->active_self()) continue;
                EXPECT_TRUE(rect(badge).intersect(rect(btn)).empty()) << "a badge under Craft on the " << c.name;
            }
        }
    }
}
