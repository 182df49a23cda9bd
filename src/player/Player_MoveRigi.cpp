#include "player/Player_MoveRigi.h"

#include <algorithm>
#include <cmath>

#include "animation/params.h"
#include "hud/UI_Player.h"
#include "items/Item_Data.h"
#include "platform/controls/controls.h"
#include "platform/input/input.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/physics/world.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "player/Player_Status.h"
#include "player/player_links.h"

namespace quellmir {

namespace physics = platform::physics;
using platform::scene::Object;
using platform::scene::Runtime;

namespace {

constexpr float kMouseRayLength = 1000;
constexpr float kMouseTurnFactor = 5;  // clamped to 1: the player faces the point at once
constexpr float kTouchTurnPerSecond = 20;
constexpr float kMapTop = 200;

bool controls_are_pc() {
    UI_Player* hud = UI_Player::In();
    return hud ? hud->con_pc : true;  // no HUD (tools, tests): a desktop
}

Object* first_live_child(Object* o) {
    if (!o) return nullptr;
    for (Object* c : o->children())
        if (!c->is_destroying()) return c;
    return nullptr;
}

// The world direction through a screen pixel (origin bottom left) for a perspective camera,
// as the renderer projects: vertical field of view, aspect from the screen.
Vec3 screen_ray_direction(const platform::Camera& cam, Vec2 px, Vec2 screen) {
    const Object& o = cam.object();
    float tan_half = std::tan(0.5f * cam.field_of_view_deg * kDeg2Rad);
    float aspect = screen.y > 0 ? screen.x / screen.y : 1;
    float nx = screen.x > 0 ? 2 * px.x / screen.x - 1 : 0;
    float ny = screen.y > 0 ? 2 * px.y / screen.y - 1 : 0;
    return glm::normalize(o.forward() + o.right() * (nx * tan_half * aspect) + o.up() * (ny * tan_half));
}

}  // namespace

void Player_MoveRigi::on_start() {
    Runtime& rt = runtime();
    if (auto* c = platform::Camera::main(rt)) m_Cam = &c->object();
    if (!rb) rb = object().get<physics::Body>();
    if (!player_status) player_status = object().get<Player_Status>();
    if (!anim) anim = object().get_in_children<platform::Animator>();
    if (!sensor) sensor = object().get<physics::Sensor>();
    every("check_craft", 2, 2, [this] { check_craft(); });
    if (!controls_are_pc()) every("Chack_BtnCar", 1, 1, [this] { Chack_BtnCar(); });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The physics step: ground, jump, fall, the scheme's controls, the speed limit.

void Player_MoveRigi::on_physics_step() {
    float T = runtime().fixed_step();
    auto& in = runtime().service<platform::input::Input>();
    auto& controls = runtime().service<platform::controls::Controls>();

    CheckGround();
    bool jump_held = in.key(platform::input::Key::Space) || controls.held("Jump");
    if (jump_held && grounded) {
        m_player.y = jump;  // held on the ground, it is set again every step
    } else if (m_player.y > 0) {
        m_player.y -= kJumpDecay * T;  // may end just below 0 for one step
    } else {
        m_player.y = 0;
    }
    ApplyGravity();
    if (controls_are_pc()) {
        con_PC();
        Turning();
    } else {
        con_Mobile();
    }
    limitSpeed();
}

void Player_MoveRigi::CheckGround() {
    Object* origin = make_ground.get();
    Vec3 from = origin ? origin->position() : object().position();
    auto hit = physics::World::of(runtime()).raycast(from, {0, -1, 0}, height + height_padding, ground,
                                                     physics::QueryTriggers::Ignore, rb.get());
    grounded = hit.has_value();
    if (hit) hitInfo = *hit;
}

void Player_MoveRigi::ApplyGravity() {
    // A constant speed, not an acceleration: the player drops as long as the ray finds nothing.
    if (!grounded) object().translate({0, -kFallSpeed * runtime().fixed_step(), 0});
}

void Player_MoveRigi::limitSpeed() {
    physics::Body* body = rb.get();
    if (!body) return;
    float speed = glm::length(body->velocity);
    if (speed > kMaxBodySpeed) body->velocity *= kMaxBodySpeed / speed;
}

void Player_MoveRigi::refresh_cam_forward() {
    Object* cam = m_Cam.get();
    if (!cam) {
        m_CamForward = {0, 0, 1};
        return;
    }
    Vec3 f = cam->forward();
    f.y = 0;
    // Looking straight down, the camera's up is the way ahead.
    if (glm::length(f) < 1e-5f) f = Vec3(cam->up().x, 0, cam->up().z);
    if (glm::length(f) < 1e-5f) f = {0, 0, 1};
    m_CamForward = glm::normalize(f);
}

Vec3 Player_MoveRigi::camera_direction(float h, float v) const {
    Object* cam = m_Cam.get();
    Vec3 right = cam ? cam->right() : Vec3(1, 0, 0);
    return v * m_CamForward + h * right;
}

bool Player_MoveRigi::hand_has_item() const {
    Player_Status* ps = player_status.get();
    return ps && first_live_child(ps->hand_.get()) != nullptr;
}

void Player_MoveRigi::take_use_animation() {
    Player_Status* ps = player_status.get();
    Object* held = ps ? first_live_child(ps->hand_.get()) : nullptr;
    if (!held || !anim) return;
    if (auto* data = held->get<Item_Data>())
        anim->SetInteger(anim_param::kIntAnim, static_cast<int32_t>(data->item_Anim));
}

void Player_MoveRigi::drink(float amount) {
    if (Player_Status* ps = player_status.get()) ps->player_water -= amount;
}

void Player_MoveRigi::set_shoot(bool on) {
    if (anim) anim->SetBool(anim_param::kShoot, on);
}

void Player_MoveRigi::move_by_intent() { object().translate(m_player * velocity * runtime().fixed_step()); }

void Player_MoveRigi::con_PC() {
    Runtime& rt = runtime();
    auto& in = rt.service<platform::input::Input>();
    float T = rt.fixed_step();
    refresh_cam_forward();
    float h = in.axis("Horizontal"), v = in.axis("Vertical");
    if (anim) anim->SetBool(anim_param::kMove, h != 0 || v != 0);

    auto* events = rt.find_service<platform::ui::EventSystem>();
    bool over_ui = events && events->is_pointer_over_ui();
    if (in.button("Fire1") && !over_ui) {
        // With keyboard and mouse the use action costs water only with something in hand.
        if (hand_has_item()) {
            drink(kUseWaterPerSecond * T);
            take_use_animation();
        }
        set_shoot(true);
    } else {
        set_shoot(false);
    }

    Vec3 d = camera_direction(h, v);
    m_player = {d.x, m_player.y, d.z};
    move_by_intent();
}

void Player_MoveRigi::Turning() {
    Runtime& rt = runtime();
    auto& in = rt.service<platform::input::Input>();
    platform::Camera* cam = platform::Camera::main(rt);
    if (!cam || !in.has_pointer()) return;
    Vec2 screen = rt.service<platform::ui::Screen>().size;
    Vec3 from = cam->object().position();
    Vec3 dir = screen_ray_direction(*cam, in.pointer_position(), screen);
    auto hit = physics::World::of(rt).raycast(from, dir, kMouseRayLength, layer_rotPC,
                                              physics::QueryTriggers::Ignore, rb.get());
    if (!hit) return;  // nothing under the mouse: keep facing as before
    Vec3 d = hit->point - object().position();
    d.y = 0;
    if (glm::length(d) < 1e-5f) return;
    Quat target = look_rotation(d);
    object().set_rotation(glm::slerp(object().rotation(), target, std::min(kMouseTurnFactor, 1.0f)));
}

void Player_MoveRigi::con_Mobile() {
    Runtime& rt = runtime();
    auto& controls = rt.service<platform::controls::Controls>();
    float T = rt.fixed_step();
    refresh_cam_forward();
    Vec2 move = controls.axes("Move");
    if (anim) anim->SetBool(anim_param::kMove, move.x != 0 || move.y != 0);
    Vec3 d = camera_direction(move.x, move.y);
    m_player = {d.x, m_player.y, d.z};

    if (controls.touched("Atk")) {
        Vec2 aim = controls.axes("Atk");
        if (controls.distance("Atk") > kAtkThreshold) {
            // On touch devices pushing the stick through costs water even with empty hands.
            drink(kUseWaterPerSecond * T);
            if (hand_has_item()) take_use_animation();
            set_shoot(true);
        } else {
            set_shoot(false);
        }
        Vec3 a = camera_direction(aim.x, aim.y);
        a.y = 0;
        if (glm::length(a) > 1e-5f) {
            float t = std::clamp(kTouchTurnPerSecond * T, 0.0f, 1.0f);
            object().set_rotation(glm::slerp(object().rotation(), look_rotation(a), t));
        }
    } else {
        set_shoot(false);
    }
    move_by_intent();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] After the frame: the map clamp; every 2 seconds: the crafting stations.

void Player_MoveRigi::on_late_frame() {
    // Whatever moved the player this frame (walking, falls, traps, cars), it ends inside.
    Vec3 p = object().position();
    Vec3 c = p;
    if (UI_Player* hud = UI_Player::In()) {
        c.x = std::clamp(p.x, -hud->Map_Size.x, hud->Map_Size.x);
        c.z = std::clamp(p.z, -hud->Map_Size.y, hud->Map_Size.y);
    }
    c.y = std::clamp(p.y, 0.0f, kMapTop);
    if (c != p) object().set_position(c);
}

void Player_MoveRigi::check_craft() {
    UI_Player* hud = UI_Player::In();
    if (!hud) return;
    physics::Sensor* s = sensor.get();
    bool fire = s && s->nearest("Fire");
    bool miner = s && s->nearest("Miner");
    auto* food_btn = hud->btnFood.get();
    auto* miner_btn = hud->btnMiner.get();
    if (food_btn) food_btn->interactable = false;
    if (miner_btn) miner_btn->interactable = false;
    // With both in range only the food station is offered.
    if (fire) {
        if (food_btn) food_btn->interactable = true;
    } else if (miner) {
        if (miner_btn) miner_btn->interactable = true;
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Cars: getting in and out each frame; every second on touch devices: the car button.

void Player_MoveRigi::on_frame() {
    auto& in = runtime().service<platform::input::Input>();
    auto& controls = runtime().service<platform::controls::Controls>();
    if (in.key_down(platform::input::Key::E) || controls.went_down("Car")) get_in_or_out();
}

void Player_MoveRigi::get_in_or_out() {
    platform::Animator* a = anim.get();
    if (!a) return;
    if (a->GetInteger(anim_param::kDive) != -1) {
        object().translate({0, 3, 0});
        a->SetInteger(anim_param::kDive, -1);  // the in-car step parks the car and restores the controls
        return;
    }
    physics::Sensor* s = sensor.get();
    Object* car = s ? s->nearest("Car") : nullptr;
    // The car's colliders sit on its root or below it; the root is the networked object.
    auto* view = car ? car->get_in_parent<platform::NetView>() : nullptr;
    int32_t id = view ? view->id() : 0;
    if (id <= 0) return;  // a car the room does not share cannot be named in "a_Dive"
    for (Player_Status* ps : runtime().find_components<Player_Status>()) {
        if (ps->object().is_destroying()) continue;
        if (auto* other = ps->anim.get(); other && other->GetInteger(anim_param::kDive) == id)
            return;  // taken
    }
    a->SetInteger(anim_param::kDive, id);
    platform::net::network(runtime()).take_ownership(*view);
    if (auto* brake = view->object().get<CarHandbrake>()) brake->release_handbrake();
}

void Player_MoveRigi::Chack_BtnCar() {
    physics::Sensor* s = sensor.get();
    runtime().service<platform::controls::Controls>().set_enabled("Car", s && s->nearest("Car"));
}

}  // namespace quellmir
