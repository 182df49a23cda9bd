#include "content/hud_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/params.h"
#include "content/chat_panel.h"
#include "content/crafting_ui.h"
#include "content/item_catalogue.h"
#include "crafting/Craft_Main.h"
#include "crafting/SlotCraft.h"
#include "items/Inventory.h"
#include "hud/UI_HP_Other.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "hud/reconnecting_note.h"
#include "platform/controls/controls.h"
#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/scene/animator.h"
#include "platform/ui/build.h"
#include "platform/ui/graphics.h"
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

namespace {
// Phones upright and on their side, a tablet, and the common desktop windows.
struct ScreenCase {
    const char* name;
    Vec2 screen;
    bool phone;
};
const ScreenCase kScreens[] = {{"portrait", {390, 844}, true},   {"landscape", {844, 390}, true},
                               {"tablet", {768, 1024}, true},    {"desktop", {1280, 720}, false},
                               {"full hd", {1920, 1080}, false}, {"tall window", {700, 1000}, false}};
}  // namespace

// Phones upright and on their side, and the two common desktop windows: each panel open in
// turn, everything that must stay usable is on screen, takes the pointer at its centre, and
// stays off the hot bar; the score keeps off the vitals.
TEST(HudLayout, PanelsAndControlsFitPhonesAndDesktops) {
    for (const ScreenCase& c : kScreens) {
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

namespace {

// The HUD with the starter kit in the inventory and a local player holding nothing.
struct HudRoom {
    Runtime rt{7};
    Runtime::Scope scope{rt};
    input::ScriptedInput* in = nullptr;
    content::Hud hud;
    scene::Animator* hand = nullptr;
    explicit HudRoom(bool phone) {
        in = &rt.service<input::Input>().use_scripted();
        rt.service<hud::HudServices>().phone = phone;
        hud = content::build_hud(rt);
        Object& player = rt.create("Player");
        hand = &player.add<scene::Animator>();
        hand->SetInteger(anim_param::kIntTool, -1);
        hud.inventory->get<Inventory>()->player_ = &player;
        tick(30);
    }
    void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) rt.tick(1.0 / 60);
    }
    Vec2 centre(Object* o) { return ui::screen_rect(*o, rt.service<ui::Screen>().size)->center(); }
    Object* slot(int i) { return hud.hot_bar->child(static_cast<size_t>(i)); }
    bool tip_shown() { return rt.find("Panel_Tooltip") != nullptr; }
    std::string tip_name() { return rt.find("txt_item_name")->get<ui::Text>()->text; }
};

}  // namespace

// Names on hover and on a long press, not on a tap; the hot bar's hover strip returns to its
// rest look; the slot chosen by key is framed.
TEST(HudItems, ItemsAreNamedAndTheChosenSlotIsMarked) {
    HudRoom mouse(false);
    const std::string axe = content::find_item_row(TypeGame::ItemID::Tool_Axe0)->name;
    ui::Image* strip = mouse.slot(0)->child(0)->get<ui::Image>();
    const Vec4 rest = strip->color;
    mouse.in->move_pointer(mouse.centre(mouse.slot(0)));
    mouse.tick(2);
    ASSERT_TRUE(mouse.tip_shown());
    EXPECT_EQ(mouse.tip_name(), axe);
    EXPECT_NE(strip->color, rest);  // hovered: yellow
    mouse.in->move_pointer({5, 5});
    mouse.tick(2);
    EXPECT_FALSE(mouse.tip_shown());
    EXPECT_EQ(strip->color, rest);  // left: as it was before

    mouse.in->tap(input::Key::Digit1);
    mouse.tick(2);
    EXPECT_EQ(mouse.hand->GetInteger(anim_param::kIntTool), to_int(TypeGame::ItemID::Tool_Axe0));
    EXPECT_TRUE(mouse.slot(0)->find_child("Selected")->active_self());
    EXPECT_FALSE(mouse.slot(1)->find_child("Selected")->active_self());
    EXPECT_EQ(mouse.rt.find("inputMess")->find_child("Placeholder")->get<ui::Text>()->text, "Press Return to chat");

    HudRoom finger(true);
    Vec2 apple = finger.centre(finger.slot(1));
    finger.in->touch_down(1, apple);
    finger.tick(10);  // a tap is not a long press
    EXPECT_FALSE(finger.tip_shown());
    finger.tick(30);
    ASSERT_TRUE(finger.tip_shown());
    EXPECT_EQ(finger.tip_name(), content::find_item_row(TypeGame::ItemID::Food_Apple)->name);
    finger.in->touch_up(1);
    finger.tick(2);
    EXPECT_FALSE(finger.tip_shown());
    EXPECT_EQ(finger.rt.find("inputMess")->find_child("Placeholder")->get<ui::Text>()->text, "Tap here to chat");
}

// A recipe the inventory cannot pay for has a grey Craft button that still presses; the
// button turns green once the ingredients are held.
TEST(HudItems, ARecipeThatCannotBeMadeLooksSo) {
    HudRoom room(false);
    room.hud.craft->get_mode("craft");
    room.tick(2);
    Object* row = nullptr;
    for (Object* r : room.hud.craft_rows->children())
        if (r->active_self() && r->get<SlotCraft>()->itemID == TypeGame::ItemID::Tool_Axe1) row = r;
    ASSERT_NE(row, nullptr);
    auto* btn = row->find_child("btn_Craft")->get<ui::Button>();
    EXPECT_EQ(btn->object().get<ui::Image>()->color, content::RecipeAffordance::kCannotCraft);
    EXPECT_TRUE(btn->interactable);
    auto* inv = room.hud.inventory->get<Inventory>();
    for (const auto& need : content::find_item_row(TypeGame::ItemID::Tool_Axe1)->craft)
        inv->addItem(need.CrafteName, need.CraftValue);
    room.tick(2);
    EXPECT_EQ(btn->object().get<ui::Image>()->color, content::RecipeAffordance::kCanCraft);
    btn->press();
    room.tick(2);
    EXPECT_GT(inv->getValueItem(TypeGame::ItemID::Tool_Axe1), 0);
}

// More chat lines than the holder has room for are cut off above the field, never shown over
// or under it.
TEST(HudItems, OldChatLinesStayAboveTheField) {
    HudRoom room(false);
    Object* lines = room.hud.chat_lines;
    content::ChatPanel chat = content::build_chat(room.rt, *lines, *room.hud.chat_input);
    for (int i = 0; i < 15; ++i) {
        Object& line = room.rt.clone(*chat.line_template, lines);
        line.get<ui::Text>()->text = "line " + std::to_string(i);
        line.set_active(true);
    }
    room.tick(2);
    Vec2 screen = room.rt.service<ui::Screen>().size;
    ui::Rect field = *ui::screen_rect(room.hud.chat_input->object(), screen);
    int drawn = 0;
    for (const auto& w : ui::screen_widgets(room.rt, screen)) {
        if (w.object->parent() != lines) continue;
        ui::Rect seen = w.rect.intersect(w.clip);
        if (seen.empty()) continue;
        ++drawn;
        EXPECT_GE(seen.min.y, field.max.y) << w.object->get<ui::Text>()->text;
    }
    EXPECT_GT(drawn, 3);
}

// The note of a dropped connection lies over the game on every screen, off everything the
// player keeps using meanwhile, and lets the pointer through to the game under it.
TEST(HudLayout, TheReconnectingNoteFitsEveryScreenAndLetsThePointerThrough) {
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        Runtime rt;
        Runtime::Scope s(rt);
        rt.service<ui::Screen>().size = c.screen;
        rt.service<hud::HudServices>().phone = c.phone;
        content::build_hud(rt);
        rt.tick(1.0 / 60);
        auto* reconnecting = rt.find_component<hud::ReconnectingNote>();
        ASSERT_NE(reconnecting, nullptr);
        Object* note = reconnecting->band.get();
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->active_self());  // nothing to say while the connection is well
        note->set_active(true);
        rt.tick(1.0 / 60);
        auto rect = [&](Object* o) { return ui::screen_rect(*o, c.screen).value_or(ui::Rect{}); };
        const ui::Rect band = rect(note);
        ASSERT_FALSE(band.empty());
        EXPECT_EQ(band.intersect({{0, 0}, c.screen}), band);
        for (const char* n : {"HotBar", "Panel_ChatHolder", "Panel_Score", "txt_score", "slider_HP", "slider_Water",
                              "btnExit", "btnFood", "btnCraftMenu", "Joystick_Move", "Joystick_Atk", "Btn_Jump",
                              "Btn_Eat", "Btn_Craft", "Btn_Car", "Btn_Boot", "Btn_Drift"}) {
            Object* o = rt.find(n);
            if (!o || !o->active_in_hierarchy()) continue;
            EXPECT_TRUE(rect(o).intersect(band).empty()) << n;
        }
        Object* hit = rt.service<ui::EventSystem>().hit_test(band.center());
        EXPECT_TRUE(!hit || !hit->is_descendant_of(note)) << "the note takes the pointer";
    }
}
