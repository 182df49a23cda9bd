#include "world/CarDrive.h"

#include <algorithm>
#include <cmath>

#include "animation/params.h"
#include "hud/UI_Player.h"
#include "platform/controls/controls.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/net/stream.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"

// [SECTION] start, ownership, the parking check
// [SECTION] per frame: exhaust and boost reserve
// [SECTION] per physics step: wheels, controls, torques, boost, drift, downforce
// [SECTION] driving stream

namespace quellmir {

namespace physics = platform::physics;
using platform::scene::Object;

namespace {

bool keyboard_and_mouse() {
    UI_Player* hud = UI_Player::In();
    return hud ? hud->con_pc : true;  // no HUD (tests, tools): nothing on screen to touch
}

float sign_of(float v) { return v >= 0 ? 1.0f : -1.0f; }  // 0 counts as positive

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] start, ownership, the parking check

bool CarDrive::is_mine() const {
    const platform::net::NetView* v = platform::net::net_view(*this);
    return v ? v->is_mine() : true;
}

void CarDrive::on_start() {
    if (auto* src = boostSource.get(); src && !boostClip.empty()) src->clip = boostClip;
    boost = maxBoost;
    rb_ = object().get<physics::Body>();
    spawnPosition = object().position();
    spawnRotation = object().rotation();
    if (auto* b = rb_.get())
        if (Object* com = centerOfMass.get()) b->center_of_mass = com->local_position();
    wheels.clear();
    for (auto* w : object().get_all_in_children<physics::WheelCollider>(true)) {
        w->motor_torque = kIdleTorque;
        wheels.emplace_back(w);
    }
    // Every copy schedules it; only the copy that owns the car at the time acts, because
    // ownership moves to whoever gets in.
    every("check_player_dive", 1, 2, [this] { check_player_dive(); });
}

void CarDrive::check_player_dive() {
    if (!is_mine()) return;
    const platform::net::NetView* v = platform::net::net_view(*this);
    int32_t id = v ? v->id() : 0;
    for (Player_Status* ps : runtime().find_components<Player_Status>()) {
        if (ps->object().is_destroying()) continue;
        const platform::scene::Animator* a = ps->anim.get();
        if (a && id > 0 && a->GetInteger(anim_param::kDive) == id) return;
    }
    handbrake = true;
}

void CarDrive::ResetPos() {
    object().set_pose(spawnPosition, spawnRotation);
    if (auto* b = rb_.get()) {
        b->velocity = Vec3(0);
        b->angular_velocity = Vec3(0);
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] per frame: exhaust and boost reserve

void CarDrive::on_frame() {
    float target = std::clamp(throttle * kGasRatePerThrottle, kGasRateMin, kGasRateMax);
    for (auto& r : gasParticles) {
        platform::render::ParticleSystem* ps = r.get();
        if (!ps) continue;
        ps->play();
        ps->emission_rate = handbrake ? 0.0f : lerp01(ps->emission_rate, target, 0.1f);
    }
    if (isPlayer && allowBoost) boost = std::min(boost + runtime().delta_time() * boostRegen, maxBoost);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] per physics step: wheels, controls, torques, boost, drift, downforce

void CarDrive::ease_steering() {
    for (auto& w : turnWheel)
        if (auto* wc = w.get()) wc->steer_angle = lerp01(wc->steer_angle, steering, steerSpeed);
}

void CarDrive::on_physics_step() {
    // Every copy shows the wheels the driving stream describes.
    if (!handbrake) {
        ease_steering();
        if (throttle != 0) {
            float deg = throttle > 0 ? kWheelSpinDeg : -kWheelSpinDeg;
            for (auto& w : driveWheel)
                if (auto* wc = w.get())
                    if (Object* model = wc->object().child(0)) model->rotate_euler_deg({deg, 0, 0});
        }
    }
    if (!is_mine()) return;

    physics::Body* body = rb_.get();
    if (body) speed = glm::dot(body->velocity, object().forward()) * 3.6f;
    if (isPlayer && !handbrake) read_controls();
    ease_steering();
    for (auto& w : wheels)
        if (auto* wc = w.get()) wc->brake_torque = 0;
    apply_torques();
    if (!body) return;
    apply_boost(runtime().fixed_step());
    if (drift && allowDrift) apply_drift();
    body->add_force(-object().up() * speed * downforce);
}

void CarDrive::read_controls() {
    platform::scene::Runtime& rt = runtime();
    auto& in = rt.service<platform::input::Input>();
    auto& controls = rt.service<platform::controls::Controls>();
    bool pc = keyboard_and_mouse();
    physics::Body* body = rb_.get();
    float v2 = body ? glm::dot(body->velocity, body->velocity) : 0.0f;

    if (!throttleInput.empty())
        throttle = std::clamp(pc ? in.axis("Vertical") : controls.vertical("Move"), -1.0f, 1.0f);
    boosting = pc ? in.axis(boostInput) > 0.5f : controls.held("Boot");
    float turn = pc ? in.axis("Horizontal") : controls.horizontal("Move");
    steering = turnInputCurve(turn) * steerAngle;
    drift = (pc ? in.axis(driftInput) > 0 : controls.held("Drift")) && v2 > kDriftMinSpeedSq;
}

void CarDrive::apply_torques() {
    if (handbrake) {
        for (auto& w : wheels)
            if (auto* wc = w.get()) {
                wc->motor_torque = kIdleTorque;
                wc->brake_torque = brakeForce;
            }
        return;
    }
    if (std::fabs(speed) < kDriveBelowSpeed || sign_of(speed) == sign_of(throttle)) {
        size_t n = 0;
        for (auto& w : driveWheel) n += w.get() ? 1 : 0;
        if (n == 0) return;
        float per_wheel = throttle * motorTorque(speed) * diffGearing / static_cast<float>(n);
        for (auto& w : driveWheel)
            if (auto* wc = w.get()) wc->motor_torque = per_wheel;
        return;
    }
    // Moving against the throttle: the wheels brake. A released throttle while rolling back
    // lands here too (0 counts as forward), and must not leave the motor pulling backward.
    for (auto& w : wheels)
        if (auto* wc = w.get()) wc->brake_torque = std::fabs(throttle) * brakeForce;
    if (throttle == 0)
        for (auto& w : driveWheel)
            if (auto* wc = w.get()) wc->motor_torque = 0;
}

void CarDrive::set_boost_effects(const std::vector<Ref<platform::render::ParticleSystem>>& ps, bool on) {
    for (auto& r : ps)
        if (auto* p = r.get()) on ? p->play() : p->stop();
}

void CarDrive::apply_boost(float step_s) {
    physics::Body* body = rb_.get();
    platform::render::ParticleSystem* first = boostParticles.empty() ? nullptr : boostParticles.front().get();
    platform::audio::AudioSource* src = boostSource.get();
    if (boosting && allowBoost && boost > 0.1f) {
        body->add_force(object().forward() * boostForce);
        boost = std::max(0.0f, boost - step_s);
        if (first && !first->is_playing()) set_boost_effects(boostParticles, true);
        if (src && !src->is_playing()) src->play();
        return;
    }
    if (first && first->is_playing()) set_boost_effects(boostParticles, false);
    if (src && src->is_playing()) src->stop();
}

void CarDrive::apply_drift() {
    physics::Body* body = rb_.get();
    Vec3 f = -object().right();
    f.y = 0;
    float len = glm::length(f);
    // A car on its side has no flat left to push toward.
    f = len > 1e-6f ? f / len : Vec3(0);
    float ratio = steerAngle != 0 ? steering / steerAngle : 0.0f;
    if (steering != 0) f *= body->mass * speed / 7 * throttle * ratio;
    Vec3 torque = object().up() * 0.1f * ratio;
    body->add_force(f * driftIntensity);
    body->add_torque(torque * driftIntensity, physics::ForceMode::VelocityChange);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] driving stream

void CarDrive::on_stream(platform::net::Stream& s) {
    if (s.is_writing()) {
        s.send(handbrake);
        s.send(steering);
        s.send(throttle);
        return;
    }
    auto h = s.receive<bool>();
    if (!h) return;
    handbrake = *h;
    // The values come from another peer: a number that is not finite would stick in the
    // wheels' steer angle, so it and what follows are refused.
    auto st = s.receive<float>();
    if (!st) return;
    if (!std::isfinite(*st)) {
        platform::log::error("CarDrive: driving stream of '" + object().name +
                             "' carries a steering that is not finite; rest kept");
        return;
    }
    steering = std::clamp(*st, -std::fabs(steerAngle), std::fabs(steerAngle));
    auto th = s.receive<float>();
    if (!th) return;
    if (!std::isfinite(*th)) {
        platform::log::error("CarDrive: driving stream of '" + object().name +
                             "' carries a throttle that is not finite; kept");
        return;
    }
    throttle = std::clamp(*th, -1.0f, 1.0f);
}

}  // namespace quellmir
