#include "content/hud_layout.h"

#include "content/car_template.h"
#include "content/crafting_ui.h"
#include "content/hud_fit.h"
#include "content/item_tooltip.h"
#include "content/inventory_ui.h"
#include "content/leaderboard_screen.h"
#include "content/item_catalogue.h"
#include "hud/UI_HP_Other.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "hud/reconnecting_note.h"
#include "hud/save_failure_note.h"
#include "hud/sound_slider_sync.h"
#include "platform/controls/build.h"
#include "content/ui_palette.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::content {

namespace b = platform::ui::build;
using platform::scene::Object;
using platform::scene::Ref;
using platform::scene::Runtime;
using platform::ui::TextAlign;

namespace {

using palette::kButton;
using palette::kPanel;
constexpr Vec4 kBarBack{0.1f, 0.1f, 0.1f, 0.7f};
constexpr Vec4 kHealth{0.86f, 0.18f, 0.16f, 1};
constexpr Vec4 kFood{0.93f, 0.62f, 0.15f, 1};
constexpr Vec4 kWater{0.2f, 0.55f, 0.95f, 1};

// A labelled vitals bar at the top left, `row` bars down.
platform::ui::Slider& vitals_bar(Object& parent, const char* name, const char* label, int row, Vec4 colour) {
    auto& s = b::slider(parent, name, 1, colour, kBarBack);
    b::fixed(s.object(), b::kTopLeft, {90, -20.0f - 32.0f * row}, {240, 22});
    auto& t = b::text(parent, std::string(name) + "_Label", label, 18, TextAlign::MiddleRight);
    b::fixed(t.object(), b::kTopLeft, {10, -20.0f - 32.0f * row}, {72, 22});
    return s;
}

platform::ui::Button& labelled_button(Object& parent, const char* name, const char* label, Vec2 anchor,
                                      Vec2 pos, Vec2 size) {
    auto& btn = b::button(parent, name, label, kButton);
    b::fixed(btn.object(), anchor, pos, size);
    return btn;
}

// A window in the middle of the screen with a title and a close button; hidden at start.
Object& window(Object& parent, const char* name, const char* title, Vec2 size) {
    auto& back = b::image(parent, name, kPanel);
    b::fixed(back.object(), b::kCenter, {0, 0}, size);
    auto& t = b::text(back.object(), "Title", title, 26, TextAlign::UpperCenter);
    b::stretch(t.object(), {0, 1}, {1, 1}, {0, -44}, {0, -8});
    Object& w = back.object();
    auto& close = labelled_button(w, "btnClose", "X", b::kTopRight, {-8, -8}, {36, 36});
    close.add_listener([ref = platform::scene::ObjectRef(&w)] { ref.set_active(false); });
    w.set_active(false);
    return w;
}

void build_hp_bar(Object& root) {
    auto& t = platform::ui::rect_of(root);
    t.size_delta = {100, 12};
    auto& c = root.add<platform::ui::Canvas>();
    c.render_mode = platform::ui::RenderMode::WorldSpace;
    c.world_units_per_unit = 0.012f;  // 1.2 m wide
    // Above a bot's head; cars and buildings move their clone's local position to suit them.
    root.set_local_position({0, 2.4f, 0});
    auto& s = b::slider(root, "Slider_HP", 1, kHealth, kBarBack);
    auto& bar = root.add<UI_HP_Other>();
    bar.slider_hp = &s;
}

}  // namespace

void define_hud_templates() { platform::scene::define_template("Canvas_HP", build_hp_bar); }

Hud build_hud(Runtime& rt) {
    // The inventory in the HUD fills its bag from "BtnSlot" and reads the catalogue at creation.
    define_hud_templates();
    define_inventory_templates();
    define_item_templates();
    Runtime::Scope scope(rt);
    // The keyboard's side of the "Boot" and "Drift" buttons.
    define_car_keys(rt.service<platform::input::Input>());
    Runtime::Batch batch(rt);  // UI_Player decides the control scheme once its fields are set
    Hud hud;
    Object& canvas = b::canvas(rt, "Canvas_HUD");
    hud.canvas = &canvas;

    // The touch panel comes first, so every other widget lies above the look pad.
    Object& touch = b::node(canvas, "Panel_Touch");
    auto& pad = b::image(touch, "LookPad", b::kClear);
    hud.look_pad = &pad.object();
    using platform::controls::make_joystick;
    using platform::controls::make_touch_button;
    make_joystick(touch, "Move", b::kBottomLeft, {170, 170}, 220);
    make_joystick(touch, "Atk", b::kBottomRight, {-170, 170}, 220);
    make_touch_button(touch, "Jump", "Jump", b::kBottomRight, {-350, 90}, {96, 96});
    make_touch_button(touch, "Eat", "Eat", b::kBottomRight, {-350, 200}, {96, 96});
    make_touch_button(touch, "Craft", "Place", b::kBottomRight, {-170, 350}, {96, 96});
    make_touch_button(touch, "Car", "Car", b::kBottomRight, {-460, 150}, {96, 96});
    make_touch_button(touch, "Boot", "Boost", b::kBottomRight, {-350, 310}, {96, 96});
    make_touch_button(touch, "Drift", "Drift", b::kBottomRight, {-460, 260}, {96, 96});

    // Vitals and score.
    auto& hp = vitals_bar(canvas, "slider_HP", "HP", 0, kHealth);
    auto& food = vitals_bar(canvas, "slider_Food", "Food", 1, kFood);
    auto& water = vitals_bar(canvas, "slider_Water", "Water", 2, kWater);
    auto& score = b::text(canvas, "txt_score", "0", 30, TextAlign::UpperCenter);
    b::fixed(score.object(), b::kTop, {0, -12}, {240, 40});
    auto& clock = b::text(canvas, "Txt_Clock", "", 22, TextAlign::UpperRight);
    b::fixed(clock.object(), b::kTopRight, {-130, -16}, {180, 30});
    hud.clock_text = &clock;

    // Station buttons, the menus for touch devices, and the exit.
    // A column at the right edge, above the Atk stick and the Place button on a short phone.
    auto& btn_food = labelled_button(canvas, "btnFood", "Cook", b::kBottomRight, {-12, 462}, {110, 44});
    auto& btn_miner = labelled_button(canvas, "btnMiner", "Forge", b::kBottomRight, {-12, 408}, {110, 44});
    auto& btn_bag = labelled_button(canvas, "btnBag", "Bag", b::kBottomRight, {-12, 354}, {110, 44});
    auto& btn_craft = labelled_button(canvas, "btnCraftMenu", "Craft", b::kBottomRight, {-12, 300}, {110, 44});
    hud.btn_craft_menu = &btn_craft.object();
    auto& btn_exit = labelled_button(canvas, "btnExit", "Exit", b::kTopRight, {-12, -12}, {100, 40});
    auto& sound = b::slider(canvas, "Slider_Sound", 1, {0.9f, 0.9f, 0.9f, 1}, kBarBack, true);
    b::fixed(sound.object(), b::kTopRight, {-12, -62}, {160, 20});
    auto& sound_label = b::text(canvas, "Slider_Sound_Label", "Sound", 16, TextAlign::MiddleRight);
    b::fixed(sound_label.object(), b::kTopRight, {-180, -62}, {70, 20});

    // Chat: lines above the input field, newest on top.
    Object& chat = b::node(canvas, "Panel_ChatHolder");
    // Below the vitals and left of the middle, where the player's name plate shows: clear of
    // the vitals, the notice column, the sticks and the hot bar.
    b::fixed(chat, b::kTopLeft, {240, -120}, {310, 200});
    Object& lines = b::node(chat, "panel_Chat");
    b::stretch(lines, {0, 0}, {1, 1}, {0, 48}, {0, 0});
    // Lines beyond the holder's room are cut off, not spilled below the field.
    lines.add<platform::ui::Mask>();
    auto& line_list = lines.add<platform::ui::VerticalLayoutGroup>();
    line_list.spacing = 2;
    hud.chat_lines = &lines;
    auto& input = b::input_field(chat, "inputMess", "Press Return to chat");
    b::stretch(input.object(), {0, 0}, {1, 0}, {0, 0}, {0, 40});
    hud.chat_input = &input;

    // Room score table.
    Object& score_rows = b::node(canvas, "Panel_Score");
    b::fixed(score_rows, b::kTopRight, {-12, -96}, {220, 0});
    auto& score_list = score_rows.add<platform::ui::VerticalLayoutGroup>();
    score_list.fit_content = true;
    hud.score_rows = &score_rows;

    // The inventory's hot bar, bag, pickup notices and drag image.
    InventoryUi inv = build_inventory_ui(canvas);
    Object& bag = *inv.bag_panel;
    auto& close_bag = labelled_button(bag, "btnClose", "X", b::kTopRight, {-8, -8}, {36, 36});
    close_bag.add_listener([ref = platform::scene::ObjectRef(&bag)] { ref.set_active(false); });
    btn_bag.add_listener([ref = platform::scene::ObjectRef(&bag)] {
        if (Object* o = ref.get()) o->set_active(!o->active_self());
    });
    hud.inventory = inv.inventory;
    hud.hot_bar = inv.hot_bar;
    hud.bag_slots = inv.bag_container;
    hud.notices = inv.notice_list;

    // Panels, hidden at start, above everything else.
    Object& craft = window(canvas, "Panel_Craft", "Craft", {760, 500});
    Object& modes = b::node(craft, "PanelCatMode");
    b::stretch(modes, {0, 1}, {1, 1}, {16, -112}, {-16, -52});
    auto& mode_row = modes.add<platform::ui::HorizontalLayoutGroup>();
    mode_row.spacing = 8;
    mode_row.control_child_height = true;
    hud.craft_modes = &modes;
    auto& rows_view = b::scroll_view(craft, "CraftScroll");
    b::stretch(rows_view.object(), {0, 0}, {1, 1}, {16, 16}, {-16, -120});
    Object& rows = *rows_view.content.get();
    rows.name = "PanelSlot_Content";
    auto& row_list = rows.add<platform::ui::VerticalLayoutGroup>();
    row_list.spacing = 6;
    row_list.fit_content = true;
    hud.craft_rows = &rows;
    CraftingUi crafting = build_crafting_panel(craft, modes, rows);
    bind_crafting_controls(*crafting.craft, &btn_craft, &btn_food, &btn_miner);
    hud.craft = crafting.craft;

    auto& over_back = b::image(canvas, "Panel_Over", Vec4(0, 0, 0, 0.75f));
    Object& over = over_back.object();
    auto& over_text =
        b::text(over, "Txt_Over", "Game Over", 64, TextAlign::MiddleCenter, {0.95f, 0.3f, 0.25f, 1});
    b::fixed(over_text.object(), b::kCenter, {0, 60}, {600, 90});
    auto& over_exit = labelled_button(over, "btnOverExit", "Leave the room", b::kCenter, {0, -60}, {260, 56});
    // Where the run's score went: the board opens over the HUD, and "Back" returns here.
    auto& over_board = leaderboard_button(over, canvas, "btnOverBoard");
    b::fixed(over_board.object(), b::kCenter, {0, -130}, {260, 56});
    over.set_active(false);
    make_item_tooltip(canvas);
    hud::make_save_failure_note(canvas);
    hud::make_reconnecting_note(canvas, kPanel);
    // The drag image stays above every panel, so a dragged item is never hidden.
    inv.drag_image->set_sibling_index(canvas.child_count() - 1);

    // A tall screen (a phone held upright) takes other places; both sizes the panels.
    auto& fit = canvas.add<HudFit>();
    fit.canvas = &canvas;
    fit.touch = &touch;
    fit.bag = &bag;
    fit.bag_grid = inv.bag_container->get<platform::ui::GridLayoutGroup>();
    fit.craft = &craft;
    fit.craft_rows = &rows;
    if (Object* ph = input.object().find_child("Placeholder")) fit.chat_placeholder = ph->get<platform::ui::Text>();
    auto tall = [&fit, &canvas, &touch](const char* name, Vec2 anchor, Vec2 pos, Vec2 size, bool by_centre) {
        Object* o = canvas.find_child(name);
        if (!o) o = touch.find_child(name);
        if (o) fit.tall.push_back({o, anchor, pos, size, by_centre});
    };
    // The sticks at the sides and the buttons between them, all above the hot bar.
    tall("Joystick_Move", b::kBottomLeft, {130, 222}, {220, 220}, true);
    tall("Joystick_Atk", b::kBottomRight, {-130, 222}, {220, 220}, true);
    tall("Btn_Eat", b::kBottom, {-40, 142}, {76, 76}, true);
    tall("Btn_Jump", b::kBottom, {40, 142}, {76, 76}, true);
    tall("Btn_Car", b::kBottom, {-40, 228}, {76, 76}, true);
    tall("Btn_Craft", b::kBottom, {40, 228}, {76, 76}, true);
    tall("Btn_Drift", b::kBottom, {-40, 314}, {76, 76}, true);
    tall("Btn_Boot", b::kBottom, {40, 314}, {76, 76}, true);
    // The room's buttons in a column at the right, above the controls and beside the panels.
    tall("btnFood", b::kBottomRight, {-12, 546}, {110, 44}, false);
    tall("btnMiner", b::kBottomRight, {-12, 492}, {110, 44}, false);
    tall("btnBag", b::kBottomRight, {-12, 438}, {110, 44}, false);
    tall("btnCraftMenu", b::kBottomRight, {-12, 384}, {110, 44}, false);
    // The score under the vitals instead of beside them, the chat under the score.
    tall("txt_score", b::kTopLeft, {90, -110}, {240, 36}, false);
    tall("Panel_ChatHolder", b::kTopLeft, {12, -156}, {380, 200}, false);

    // The HUD singleton on the canvas itself, wired to everything above.
    auto& ui = canvas.add<UI_Player>();
    ui.panel_Bag = &bag;
    ui.panel_Craft = &craft;
    ui.panel_over = &over;
    ui.slider_HP = &hp;
    ui.slider_Food = &food;
    ui.slider_Water = &water;
    ui.txt_score = &score;
    ui.btnFood = &btn_food;
    ui.btnMiner = &btn_miner;
    ui.Map_Size = {kMapHalfExtentX, kMapHalfExtentZ};
    ui.panel_Touch = &touch;
    hud.ui = &ui;

    Ref<UI_Player> ui_ref(&ui);
    btn_exit.add_listener([ui_ref] {
        if (auto* u = ui_ref.get()) u->btnExit();
    });
    over_exit.add_listener([ui_ref] {
        if (auto* u = ui_ref.get()) u->btnExit();
    });
    sound.on_value_changed.emplace_back([ui_ref, s = Ref<platform::ui::Slider>(&sound)](float) {
        if (auto* u = ui_ref.get())
            if (auto* sl = s.get()) u->btn_sound(*sl);
    });
    // The slider shows the stored volume once UI_Player has read it before its first frame.
    sound.object().add<hud::SoundSliderSync>();

    rt.service<hud::HudServices>().chat_input = &input;
    return hud;
}

}  // namespace quellmir::content
