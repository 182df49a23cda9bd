#include "models/character.h"

#include <cmath>

#include "animation/params.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"

namespace quellmir::models {
namespace {

using platform::render::add_mesh;
using platform::render::MeshRecipe;

// Parts are white meshes tinted per object: every look and every bot shares one mesh per part
// shape, so a crowd costs a few instanced draws, not a draw per colour.
constexpr Vec4 kWhite{1, 1, 1, 1};

// A box part of one colour.
void box_part(Object& o, Vec3 size, Vec4 color) { add_mesh(o, MeshRecipe::box(size, kWhite), color); }

struct Look {
    Vec4 skin, shirt, pants, hair, shoes;
};

constexpr Look kLooks[kPlayerLooks] = {
    {{0.96f, 0.80f, 0.66f, 1}, {0.22f, 0.45f, 0.80f, 1}, {0.35f, 0.27f, 0.20f, 1}, {0.30f, 0.20f, 0.12f, 1}, {0.2f, 0.15f, 0.1f, 1}},
    {{0.80f, 0.60f, 0.45f, 1}, {0.82f, 0.25f, 0.22f, 1}, {0.22f, 0.24f, 0.30f, 1}, {0.10f, 0.08f, 0.07f, 1}, {0.1f, 0.1f, 0.1f, 1}},
    {{0.55f, 0.38f, 0.28f, 1}, {0.30f, 0.62f, 0.30f, 1}, {0.45f, 0.45f, 0.48f, 1}, {0.85f, 0.70f, 0.30f, 1}, {0.3f, 0.2f, 0.12f, 1}},
};

Object& part(Runtime& rt, Object& parent, const char* name, Vec3 pos) {
    Object& o = rt.create(name, &parent);
    o.set_local_position(pos);
    return o;
}

// A limb hanging from its joint: the mesh sits below the joint object.
Object& limb(Runtime& rt, Object& parent, const char* name, Vec3 joint, Vec3 size, Vec4 color, Vec4 end_color,
             float end_len) {
    Object& j = part(rt, parent, name, joint);
    Object& m = part(rt, j, "Mesh", {0, -0.5f * (size.y - end_len), 0});
    add_mesh(m, MeshRecipe::box({size.x, size.y - end_len, size.z}, kWhite), color);
    Object& e = part(rt, j, "End", {0, -(size.y - 0.5f * end_len), 0});
    add_mesh(e, MeshRecipe::box({size.x * 1.05f, end_len, size.z * 1.1f}, kWhite), end_color);
    return j;
}

struct Humanoid {
    Object* root;
    CharacterPose* pose;
};

Humanoid humanoid(Runtime& rt, Object& parent, const char* name, const Look& l, float scale) {
    Object& root = rt.create(name, &parent);
    root.set_local_scale(Vec3(scale));
    Object& hips = part(rt, root, "Hips", {0, 0.95f, 0});
    Object& torso = part(rt, hips, "Torso", {0, 0, 0});
    box_part(part(rt, torso, "Chest", {0, 0.32f, 0}), {0.52f, 0.62f, 0.28f}, l.shirt);
    Object& head = part(rt, torso, "Head", {0, 0.66f, 0});
    box_part(part(rt, head, "Face", {0, 0.17f, 0}), {0.34f, 0.34f, 0.32f}, l.skin);
    box_part(part(rt, head, "Hair", {0, 0.36f, -0.02f}), {0.36f, 0.08f, 0.34f}, l.hair);
    box_part(part(rt, head, "EyeL", {-0.08f, 0.2f, 0.165f}), {0.05f, 0.05f, 0.01f}, Vec4(0.1f, 0.1f, 0.12f, 1));
    box_part(part(rt, head, "EyeR", {0.08f, 0.2f, 0.165f}), {0.05f, 0.05f, 0.01f}, Vec4(0.1f, 0.1f, 0.12f, 1));
    Object& arm_l = limb(rt, torso, "ArmL", {-0.34f, 0.58f, 0}, {0.15f, 0.62f, 0.15f}, l.shirt, l.skin, 0.16f);
    Object& arm_r = limb(rt, torso, "ArmR", {0.34f, 0.58f, 0}, {0.15f, 0.62f, 0.15f}, l.shirt, l.skin, 0.16f);
    Object& hand = part(rt, arm_r, "Hand", {0, -0.58f, 0.04f});
    hand.set_local_rotation(euler_deg(90, 0, 0));  // held items point forward out of the fist
    Object& leg_l = limb(rt, hips, "LegL", {-0.13f, 0, 0}, {0.19f, 0.9f, 0.21f}, l.pants, l.shoes, 0.12f);
    Object& leg_r = limb(rt, hips, "LegR", {0.13f, 0, 0}, {0.19f, 0.9f, 0.21f}, l.pants, l.shoes, 0.12f);
    auto& pose = root.add<CharacterPose>();
    pose.torso = &torso;
    pose.head = &head;
    pose.arm_l = &arm_l;
    pose.arm_r = &arm_r;
    pose.leg_l = &leg_l;
    pose.leg_r = &leg_r;
    pose.hand = &hand;
    return {&root, &pose};
}

// euler_deg(deg, 0, roll) without the turn about y, which is the identity: every joint of every
// body is posed each frame, and the third sine and cosine and a product were a third of it.
void set_pitch(const ObjectRef& ref, float deg, float roll = 0) {
    Object* o = ref.get();
    if (!o) return;
    Quat q = glm::angleAxis(deg * kDeg2Rad, Vec3(1, 0, 0));
    if (roll != 0) q = q * glm::angleAxis(roll * kDeg2Rad, Vec3(0, 0, 1));
    o->set_local_rotation(q);
}

}  // namespace

Object& build_character_body(Runtime& rt, Object& parent, int look) {
    int l = ((look % kPlayerLooks) + kPlayerLooks) % kPlayerLooks;
    std::string name = "Body" + std::to_string(l);
    return *humanoid(rt, parent, name.c_str(), kLooks[l], 1.0f).root;
}

Object& build_zombie_body(Runtime& rt, Object& parent, int variant) {
    const Look rotten{{0.45f, 0.62f, 0.38f, 1}, {0.35f, 0.30f, 0.28f, 1}, {0.25f, 0.28f, 0.35f, 1}, {0.2f, 0.25f, 0.15f, 1}, {0.15f, 0.12f, 0.1f, 1}};
    const Look brute{{0.52f, 0.58f, 0.36f, 1}, {0.45f, 0.18f, 0.18f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.1f, 0.1f, 0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}};
    Humanoid h = humanoid(rt, parent, "Zombie", variant % 2 ? brute : rotten, variant % 2 ? 1.2f : 1.0f);
    h.pose->kind = CharacterPose::Kind::Zombie;
    h.pose->walk_speed = 0.8f;
    return *h.root;
}

Object& build_animal_body(Runtime& rt, Object& parent, int variant) {
    const Vec4 fur = variant % 2 ? Vec4(0.55f, 0.40f, 0.28f, 1) : Vec4(0.38f, 0.28f, 0.22f, 1);
    const Vec4 dark = fur * Vec4(0.6f, 0.6f, 0.6f, 1), tusk{0.95f, 0.92f, 0.85f, 1};
    Object& root = rt.create("Animal", &parent);
    Object& torso = part(rt, root, "Torso", {0, 0.62f, 0});
    box_part(part(rt, torso, "Trunk", {0, 0, 0}), {0.6f, 0.55f, 1.2f}, fur);
    Object& head = part(rt, torso, "Head", {0, 0.05f, 0.6f});
    box_part(part(rt, head, "Skull", {0, 0, 0.2f}), {0.42f, 0.4f, 0.4f}, fur);
    box_part(part(rt, head, "Snout", {0, -0.06f, 0.45f}), {0.22f, 0.18f, 0.12f}, dark);
    add_mesh(part(rt, head, "TuskL", {-0.12f, -0.1f, 0.45f}), MeshRecipe::cone(0.05f, 0.14f, 4, tusk));
    add_mesh(part(rt, head, "TuskR", {0.12f, -0.1f, 0.45f}), MeshRecipe::cone(0.05f, 0.14f, 4, tusk));
    auto leg = [&](const char* n, Vec3 at) -> Object& { return limb(rt, torso, n, at, {0.14f, 0.5f, 0.14f}, fur, dark, 0.1f); };
    Object& fl = leg("LegFL", {-0.2f, -0.2f, 0.42f});
    Object& fr = leg("LegFR", {0.2f, -0.2f, 0.42f});
    Object& bl = leg("LegBL", {-0.2f, -0.2f, -0.42f});
    Object& br = leg("LegBR", {0.2f, -0.2f, -0.42f});
    auto& pose = root.add<CharacterPose>();
    pose.kind = CharacterPose::Kind::Animal;
    pose.walk_speed = 1.6f;
    pose.torso = &torso;
    pose.head = &head;
    pose.arm_l = &fl;
    pose.arm_r = &fr;
    pose.leg_l = &bl;
    pose.leg_r = &br;
    return root;
}

void HeldPose::on_late_frame() {
    Object* b = bodies.get();
    if (!b || object().child_count() == 0) return;
    Object* fist = nullptr;
    for (Object* body : b->children()) {
        if (!body->active_self()) continue;
        auto* pose = body->get<CharacterPose>();
        fist = pose ? pose->hand.get() : nullptr;
        break;
    }
    if (!fist) return;
    for (Object* item : object().children())
        if (Object* look = item->child(0)) look->set_pose(fist->position(), fist->rotation());
}

void CharacterPose::on_late_frame() {
    Runtime& rt = runtime();
    float dt = rt.delta_time();
    auto* anim = object().get_in_parent<platform::scene::Animator>();
    Vec3 pos = object().position();

    // Walking: the animator says so for players; bots only move, so their speed decides.
    bool moving = false;
    if (anim && anim->has(anim_param::kMove)) {
        moving = anim->GetBool(anim_param::kMove);
    } else if (has_last_ && dt > 0) {
        Vec3 d = pos - last_pos_;
        d.y = 0;
        moving = glm::length(d) / dt > 0.3f;
    }
    last_pos_ = pos;
    has_last_ = true;
    move_blend_ = lerp01(move_blend_, moving ? 1.0f : 0.0f, dt * 8);
    phase_ += dt * walk_speed * 6.2831853f * (0.4f + 0.6f * move_blend_);
    float swing = std::sin(phase_) * 38.0f * move_blend_;
    float t = static_cast<float>(rt.time());

    // Only bots have an attack pose; a player's animator has no such parameter.
    bool atk = kind != Kind::Human && anim && anim->GetBool(anim_param::kAtk);
    if (kind == Kind::Animal) {
        set_pitch(arm_l, swing);
        set_pitch(arm_r, -swing);
        set_pitch(leg_l, -swing);
        set_pitch(leg_r, swing);
        // A charge: the head dips and comes up again, twice a second.
        set_pitch(head, atk ? 25.0f * (0.5f + 0.5f * std::sin(t * 12.0f)) : 4.0f * std::sin(t * 1.3f));
        return;
    }
    set_pitch(leg_l, swing);
    set_pitch(leg_r, -swing);
    if (kind == Kind::Zombie) {
        // Arms reach forward; an attack claws up and down.
        float claw = atk ? 30.0f * std::sin(t * 14.0f) : 5.0f * std::sin(t * 2.0f);
        set_pitch(arm_l, -80.0f + claw, 4);
        set_pitch(arm_r, -80.0f - claw, -4);
        set_pitch(torso, 8.0f + (atk ? 6.0f : 0.0f));
        set_pitch(head, 6.0f * std::sin(t * 1.7f));
        return;
    }

    // Bodies posed without a player's animator (a demonstration figure) have no seat.
    int dive = anim && anim->has(anim_param::kDive) ? anim->GetInteger(anim_param::kDive) : -1;
    if (dive >= 0) {  // sitting in a car, hands on the wheel
        set_pitch(leg_l, -85);
        set_pitch(leg_r, -85);
        set_pitch(arm_l, -55);
        set_pitch(arm_r, -55);
        set_pitch(torso, 0);
        return;
    }
    bool shoot = anim && anim->GetBool(anim_param::kShoot);
    int use = anim ? anim->GetInteger(anim_param::kIntAnim) : 0;
    bool holding = anim && anim->GetInteger(anim_param::kIntTool) > 0;
    float arm_r_deg = -swing + (holding ? -20.0f : 0.0f);
    float arm_l_deg = swing;
    float torso_deg = 0;
    if (shoot) {
        switch (use) {
            case 1:  // gun: aimed forward with both hands
                arm_r_deg = -88;
                arm_l_deg = -80;
                break;
            case 10:  // a building: held out in front
                arm_r_deg = arm_l_deg = -45;
                break;
            case 20:  // food: to the mouth and back
                arm_r_deg = -125.0f + 15.0f * std::sin(t * 10.0f);
                break;
            case 23:  // spear: thrust
                arm_r_deg = -80.0f + 25.0f * std::sin(t * 9.0f);
                torso_deg = 6;
                break;
            default:  // swords, axes, picks, an empty hand: chop down from above the head
                arm_r_deg = -150.0f + 110.0f * (0.5f + 0.5f * std::sin(t * 11.0f));
                torso_deg = 8.0f * (0.5f + 0.5f * std::sin(t * 11.0f));
                break;
        }
    }
    set_pitch(arm_r, arm_r_deg);
    set_pitch(arm_l, arm_l_deg);
    set_pitch(torso, torso_deg);
    set_pitch(head, -torso_deg * 0.5f);
}

}  // namespace quellmir::models
