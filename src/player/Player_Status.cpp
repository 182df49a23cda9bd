#include "player/Player_Status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "animation/params.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "platform/controls/controls.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/net/stream.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/slider.h"
#include "player/Hand_.h"
#include "player/player_contacts.h"
#include "player/player_links.h"

// [SECTION] creation and look
// [SECTION] vitals
// [SECTION] per frame: hand, drop rule, eating, placement
// [SECTION] in-car step
// [SECTION] after the frame: name plate, death
// [SECTION] contacts and state stream

namespace quellmir {

using platform::scene::Object;
using ID = TypeGame::ItemID;
namespace net = platform::net;
namespace physics = platform::physics;

namespace {

bool keyboard_and_mouse() {
    UI_Player* hud = UI_Player::In();
    return hud ? hud->con_pc : true;  // no HUD (tests, tools): nothing on screen to touch
}

platform::controls::Controls& controls(platform::scene::Runtime& rt) {
    return rt.service<platform::controls::Controls>();
}

platform::input::Input& input(platform::scene::Runtime& rt) { return rt.service<platform::input::Input>(); }

// Children being destroyed stay listed until the frame ends; the hand rules look past them.
Object* live_child(const Object* o, size_t i) {
    if (!o) return nullptr;
    for (Object* c : o->children()) {
        if (c->is_destroying()) continue;
        if (i == 0) return c;
        --i;
    }
    return nullptr;
}

void show_ratio(platform::ui::Slider* s, float value, float max) {
    // A bad template maximum (0) must not write not-a-number into a widget.
    if (s && max > 0) s->set_value_without_notify(value / max);
}

Item_Data* catalogue_entry(int32_t id) {
    if (id <= 0) return nullptr;
    Scr_GameData* cat = Scr_GameData::In();
    return cat ? cat->find(static_cast<ID>(id)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] creation and look

bool Player_Status::is_mine() const {
    const net::NetView* v = object().get<net::NetView>();
    return v ? v->is_mine() : true;
}

bool Player_Status::in_spawn_grace() const { return runtime().time() - created_at_s_ < spawn_grace_s; }

bool Player_Status::spared(const Object& o) {
    const auto* p = o.get_in_parent<Player_Status>();
    return p && p->in_spawn_grace();
}

void Player_Status::on_create() {
    platform::scene::Runtime& rt = runtime();
    created_at_s_ = rt.time();
    const net::NetView* view = object().get<net::NetView>();
    if (auto owner = view ? view->owner() : std::nullopt) {
        player_name = owner->nickname;
    } else if (auto* n = rt.find_service<net::Network>()) {
        // Not in a room: the only player there can be is this device's own.
        if (!n->nickname().empty()) player_name = n->nickname();
    }
    if (auto* t = ui_text_name.get()) t->text = player_name;

    if (is_mine()) {
        show_controls_for_scheme();
        if (Inventory* inv = Inventory::In()) inv->player_ = &object();
        if (auto* rig = rt.find_component<PlayerCameraTarget>()) rig->SetTarget(&object());
        after("Player_Food_Water", 1.0, [this] { Player_Food_Water(); });
    } else {
        for (auto& c : owner_controls)
            if (auto* p = c.get()) p->set_enabled(false);
        if (auto* m = coll_Mass.get()) m->set_enabled(false);
    }

    rb = object().get<physics::Body>();
    anim = object().get_in_children<platform::scene::Animator>(true);
    // A copy follows its owner's pose from the network; gravity and pushes on it would only
    // fight that pose between updates.
    if (!is_mine())
        if (auto* b = rb.get()) b->kinematic = true;
    apply_look();
    if (auto* h = object().get_in_children<Hand_>(true)) hand_ = &h->object();
}

void Player_Status::show_controls_for_scheme() {
    auto& c = controls(runtime());
    if (keyboard_and_mouse()) {
        for (const char* n : {"Jump", "Move", "Atk", "Eat", "Craft", "Car", "Boot", "Drift"}) c.disable(n);
    } else {
        for (const char* n : {"Eat", "Craft", "Car", "Boot", "Drift"}) c.disable(n);
        for (const char* n : {"Jump", "Move", "Atk"}) c.enable(n);
    }
}

void Player_Status::apply_look() {
    const net::NetView* view = object().get<net::NetView>();
    if (!view || view->spawn_data().empty()) return;
    platform::scene::Animator* a = anim.get();
    if (!a) return;
    Object& bodies = a->object();
    // The spawn data comes from another peer: a look this template does not have keeps the
    // template's own look instead of indexing past the end.
    auto look = net::element<int32_t>(view->spawn_data(), 0);
    if (!look || *look < 0 || static_cast<size_t>(*look) >= avata.size() ||
        static_cast<size_t>(*look) >= bodies.child_count()) {
        platform::log::error("Player_: spawn data holds no usable look index (" +
                             (look ? std::to_string(*look) : std::string("not an int32")) + "); look kept");
        return;
    }
    auto l = static_cast<size_t>(*look);
    a->avatar = avata[l];
    for (Object* c : bodies.children()) c->set_active(false);
    bodies.child(l)->set_active(true);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] vitals

void Player_Status::tick_vitals() {
    if (player_water > 0) player_water -= 0.3f;
    // Thirst never costs health; only hunger does.
    if (player_food > 0)
        player_food -= 0.5f;
    else
        player_hp -= 0.5f;
    if (player_hp < 0) player_hp = 0;
    player_hp = std::min(player_hp, player_hpmax);
    player_food = std::min(player_food, player_foodmax);
    player_water = std::min(player_water, player_watermax);
}

void Player_Status::add_vitals(float hp, float food, float water) {
    player_hp = std::min(player_hp + hp, player_hpmax);
    player_food = std::min(player_food + food, player_foodmax);
    player_water = std::min(player_water + water, player_watermax);
}

void Player_Status::Player_Food_Water() {
    tick_vitals();
    if (UI_Player* hud = UI_Player::In()) {
        show_ratio(hud->slider_HP.get(), player_hp, player_hpmax);
        show_ratio(hud->slider_Food.get(), player_food, player_foodmax);
        show_ratio(hud->slider_Water.get(), player_water, player_watermax);
        if (auto* t = hud->txt_score.get()) t->text = score_text(player_score);
    }
    after("Player_Food_Water", 1.0, [this] { Player_Food_Water(); });
}

std::string Player_Status::score_text(float score) {
    char buf[48];
#ifdef __EMSCRIPTEN__
    // The browser build's library has no floating-point to_chars: the fewest digits that read
    // back as the same float.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(score));
        if (std::strtof(buf, nullptr) == score) break;
    }
    return buf;
#else
    auto r = std::to_chars(buf, buf + sizeof buf, score);
    return std::string(buf, r.ptr);
#endif
}

// ---------------------------------------------------------------------------------------------
// [SECTION] per frame: hand, drop rule, eating, placement

void Player_Status::desChild(Object* arg) {
    if (!arg) return;
    for (Object* c : arg->children()) arg->runtime().destroy(c);
}

bool Player_Status::hand_is_empty() const {
    return !live_child(hand_.get(), 0) && !live_child(home_.get(), 0);
}

void Player_Status::reset_hand_parameter() {
    if (auto* a = anim.get()) a->SetInteger(anim_param::kIntTool, 0);
}

void Player_Status::on_frame() {
    In_Car();
    show_ratio(ui_slieder_hp.get(), player_hp, player_hpmax);

    auto* a = anim.get();
    int32_t p = a ? a->GetInteger(anim_param::kIntTool) : 0;
    if (p != a_IntTool) {
        change_hand(p);
    } else if (is_mine()) {
        if (!run_owner_hand_steps()) return;
    }
    if (is_mine()) place();
}

void Player_Status::change_hand(int32_t id) {
    platform::scene::Runtime& rt = runtime();
    a_IntTool = id;
    desChild(hand_.get());
    desChild(home_.get());
    InHome = false;
    bool touch_owner = is_mine() && !keyboard_and_mouse();
    if (touch_owner) {
        controls(rt).disable("Eat");
        controls(rt).disable("Craft");
    }
    Item_Data* item = catalogue_entry(id);
    Object* hand = hand_.get();
    if (!item || !hand) return;

    // Hooks wait until the preview's colliders are off, so a held building never touches
    // anything, not even for the frame in which it appears.
    platform::scene::Runtime::Batch batch(rt);
    Object& copy = rt.clone(item->object(), hand);
    switch (item->item_Type) {
        case TypeGame::Item_Type::home:
            if (touch_owner) controls(rt).enable("Craft");
            InHome = true;
            if (Object* home = home_.get()) copy.set_parent(home, false);
            for (auto* c : copy.get_all_in_children<physics::Collider>(true)) c->set_enabled(false);
            break;
        case TypeGame::Item_Type::food:
            if (touch_owner) controls(rt).enable("Eat");
            break;
        default: break;
    }
    copy.set_local_position({0, 0, 0});
}

bool Player_Status::run_owner_hand_steps() {
    platform::scene::Runtime& rt = runtime();
    auto& in = input(rt);
    bool pc = keyboard_and_mouse();
    Inventory* inv = Inventory::In();
    auto id = static_cast<ID>(a_IntTool);
    int32_t held_count = inv ? inv->getValueItem(id) : 0;

    // Drop rule: a hand that lost its model, or an item used up while the player tries to use it.
    bool using_it = (in.button("Fire1") && pc) || controls(rt).held("Craft");
    if (hand_is_empty() || (using_it && held_count == 0)) {
        desChild(hand_.get());
        desChild(home_.get());
        reset_hand_parameter();
        return false;
    }

    bool eat = (in.button_down("Fire1") && pc) || controls(rt).went_down("Eat");
    Item_Data* item = catalogue_entry(a_IntTool);
    // A count of 0 can remain in hand on a touch device (the Eat button does not run the
    // drop rule); eating then would give vitals for nothing.
    if (eat && item && item->item_Type == TypeGame::Item_Type::food && inv && held_count > 0) {
        inv->delItem(id, 1);
        add_vitals(static_cast<float>(item->getAtt(TypeGame::Item_Att::hp)),
                   static_cast<float>(item->getAtt(TypeGame::Item_Att::food)),
                   static_cast<float>(item->getAtt(TypeGame::Item_Att::water)));
        desChild(hand_.get());
        desChild(home_.get());
        reset_hand_parameter();
    }
    return true;
}

void Player_Status::place() {
    if (!InHome) return;
    platform::scene::Runtime& rt = runtime();
    auto& in = input(rt);
    bool click = in.button_down("Fire1") && keyboard_and_mouse();
    if (click) {
        // A click on a panel or button is meant for the interface, not the world.
        auto* events = rt.find_service<platform::ui::EventSystem>();
        if (events && events->is_pointer_over_ui()) click = false;
    }
    if (!click && !controls(rt).went_down("Craft")) return;

    Object* home = home_.get();
    if (!home) return;
    Vec3 pos = home->position();
    Quat rot = home->rotation();
    if (a_IntTool == static_cast<int32_t>(ID::Car0)) {
        // The car stands where its model is shown, not at the anchor.
        if (Object* inner = live_child(live_child(live_child(home, 0), 0), 0)) pos = inner->position();
    }
    desChild(hand_.get());
    desChild(home);

    Item_Data* item = catalogue_entry(a_IntTool);
    if (!item) return;
    std::string path = item->object().name;
    if (a_IntTool != static_cast<int32_t>(ID::Car0)) path = "Item/" + path;
    // Outside a room nothing is spawned; keeping the item then loses nothing.
    if (!net::network().spawn(path, pos, rot, 0, {})) return;
    if (Inventory* inv = Inventory::In()) inv->delItem(static_cast<ID>(a_IntTool), 1);
    InHome = false;
    reset_hand_parameter();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] in-car step

void Player_Status::In_Car() {
    auto* a = anim.get();
    if (!a) return;
    int32_t d = a->GetInteger(anim_param::kDive);
    if (d <= 0) {
        if (Object* car = Car.get())
            if (auto* brake = car->get<CarHandbrake>()) brake->apply_handbrake();
        a->SetInteger(anim_param::kDive, -1);
        Car = nullptr;
        if (auto* m = coll_Mass.get()) m->set_enabled(true);
        if (is_mine() && !keyboard_and_mouse()) {
            auto& c = controls(runtime());
            if (!c.touched("Atk")) c.enable("Atk");
            c.enable("Jump");
            c.disable("Boot");
            c.disable("Drift");
        }
        return;
    }
    if (!Car) {
        auto* n = runtime().find_service<net::Network>();
        net::NetView* v = n ? n->find_view(d) : nullptr;
        if (!v) {
            a->SetInteger(anim_param::kDive, -1);
            return;
        }
        Car = &v->object();  // seating starts in the next frame
        return;
    }
    // Seated: every peer puts every driver on the seat of the car that "a_Dive" names.
    Object* car = Car.get();
    const auto* seat_of = car->get<CarSeat>();
    Object* seat = seat_of ? seat_of->seat() : nullptr;
    object().set_pose(seat ? seat->position() : car->position(), car->rotation());
    if (auto* m = coll_Mass.get()) m->set_enabled(false);
    if (is_mine() && !keyboard_and_mouse()) {
        auto& c = controls(runtime());
        c.disable("Jump");
        c.enable("Boot");
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] after the frame: name plate, death

void Player_Status::on_late_frame() {
    platform::scene::Runtime& rt = runtime();
    if (Object* plate = ui_canvas_uiname.get())
        if (auto* cam = platform::scene::Camera::main(rt)) plate->look_at(cam->object().position());

    // Only the owner ends a player: a copy that received health 0 waits for the owner's destroy.
    if (is_mine() && player_hp <= 0 && !object().is_destroying()) {
        if (UI_Player* hud = UI_Player::In()) hud->panel_over.set_active(true);
        rt.service<hud::HudServices>().farewell =
            "You died, score " + std::to_string(static_cast<int32_t>(player_score));
        net::network().destroy(&object());
    }
}

void Player_Status::on_destroy() {
    if (Object* car = Car.get())
        if (auto* brake = car->get<CarHandbrake>()) brake->apply_handbrake();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] contacts and state stream

Player_Status::Visitor* Player_Status::visitor(physics::Collider& other) {
    for (auto& v : contacts_.visitors)
        if (v.collider == other.handle()) return &v;
    return nullptr;
}

void Player_Status::on_trigger_enter(physics::Collider& other) {
    Visitor* v = visitor(other);
    if (!v) v = &contacts_.visitors.emplace_back(Visitor{other.handle()});
    if (v->inside++ > 0) return;  // already touching another of our colliders
    const PlayerContactRow* row = find_player_contact(other.object().tag());
    if (!row) return;
    if (row->enter_every_peer) row->enter_every_peer(*this, other);
    if (row->enter_owner && is_mine()) row->enter_owner(*this, other);
}

void Player_Status::on_trigger_stay(physics::Collider& other) {
    Visitor* v = visitor(other);
    if (!v || v->last_stay_step == contacts_.step) return;
    v->last_stay_step = contacts_.step;
    if (!is_mine()) return;
    const PlayerContactRow* row = find_player_contact(other.object().tag());
    if (row && row->stay_owner) row->stay_owner(*this, other, runtime().fixed_step());
}

void Player_Status::on_trigger_exit(physics::Collider& other) {
    auto& vs = contacts_.visitors;
    for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i].collider != other.handle()) continue;
        if (--vs[i].inside <= 0) vs.erase(vs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void Player_Status::on_stream(net::Stream& s) {
    if (s.is_writing()) {
        s.send(player_hp);
        s.send(player_hpmax);
        s.send(player_score);
        return;
    }
    // A value that is not a finite float is refused like one of the wrong type: it and the
    // fields after it keep what they had.
    for (float* field : {&player_hp, &player_hpmax, &player_score}) {
        auto v = s.receive<float>();
        if (!v) return;
        if (!std::isfinite(*v)) {
            platform::log::error("Player_: state stream of '" + player_name +
                                 "' carries a value that is not finite; rest kept");
            return;
        }
        *field = *v;
    }
}

}  // namespace quellmir
