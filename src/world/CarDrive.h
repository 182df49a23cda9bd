#pragma once
// The car's driving model: turns throttle, steering, boost, drift and the handbrake into wheel
// torques, steer angles and forces on the car's body once per physics step. Every peer eases
// the steered wheels and spins the driven wheels' models from the driving stream; only the
// peer that owns the car reads the controls and simulates it. The owner streams handbrake,
// steering and throttle.
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/curve.h"
#include "platform/math.h"
#include "platform/physics/body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/particle_system.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "player/player_links.h"

namespace quellmir {

class CarDrive : public platform::scene::Component, public CarHandbrake {
public:
    template <class T>
    using Ref = platform::scene::Ref<T>;
    using Wheel = Ref<platform::physics::WheelCollider>;

    // ---- authored (construction defaults) ------------------------------------------------
    bool isPlayer = true;                    // driven from the local controls when this peer owns the car
    std::string throttleInput = "Throttle";  // only tested for being non-empty
    std::string brakeInput = "Brake";
    std::string turnInput = "Horizontal";
    std::string jumpInput = "Jump";
    std::string driftInput = "Drift";
    std::string boostInput = "Boost";
    platform::AnimationCurve turnInputCurve = platform::AnimationCurve::linear(-1, -1, 1, 1);
    std::vector<Wheel> driveWheel;
    std::vector<Wheel> turnWheel;
    platform::AnimationCurve motorTorque{{0, 200}, {50, 300}, {200, 0}};  // by speed in km/h
    float diffGearing = 4;
    float brakeForce = 1500;
    float steerAngle = 30;    // degrees
    float steerSpeed = 0.2f;  // easing factor per physics step
    float jumpVel = 1.3f;     // unused by the game
    float driftIntensity = 1;
    Vec3 spawnPosition{0, 0, 0};
    Quat spawnRotation{1, 0, 0, 0};
    platform::scene::ObjectRef centerOfMass;
    float downforce = 1;
    float steering = 0;      // wanted steer angle, degrees (streamed)
    float throttle = 0;      // -1 to 1 (streamed)
    bool handbrake = false;  // (streamed)
    bool allowDrift = true;
    bool drift = false;
    float speed = 0;  // forward speed, km/h: the body's forward velocity in the car's frame x 3.6
    std::vector<Ref<platform::render::ParticleSystem>> gasParticles;
    bool allowBoost = true;
    float maxBoost = 10;      // seconds of reserve
    float boost = 10;         // seconds left
    float boostRegen = 0.2f;  // seconds regained per second
    float boostForce = 5000;
    bool boosting = false;
    std::vector<Ref<platform::render::ParticleSystem>> boostParticles;
    std::string boostClip;
    Ref<platform::audio::AudioSource> boostSource;
    std::vector<Wheel> wheels;  // every wheel collider below the car, taken at start

    // The exhaust's rate follows the throttle between these, per second.
    static constexpr float kGasRateMin = 30;
    static constexpr float kGasRateMax = 100;
    static constexpr float kGasRatePerThrottle = 150;
    // Below this forward speed (km/h) a throttle either way drives; above it, against the motion, it brakes.
    static constexpr float kDriveBelowSpeed = 4;
    // Drifting needs the squared body speed above this (m/s squared).
    static constexpr float kDriftMinSpeedSq = 100;
    // A parked wheel keeps a trace of torque: a wheel with exactly none would sleep.
    static constexpr float kIdleTorque = 0.0001f;
    static constexpr float kWheelSpinDeg = 10;

    // ---- operations ------------------------------------------------------------------------
    void toogleHandbrake(bool h) { handbrake = h; }
    void apply_handbrake() override { handbrake = true; }
    void release_handbrake() override { handbrake = false; }
    // Puts the car back where it started, at rest.
    void ResetPos();
    // The repeating check on the owner: a car in which no player sits is parked.
    void check_player_dive();
    bool is_mine() const;

    void on_start() override;
    void on_frame() override;
    void on_physics_step() override;
    void on_stream(platform::net::Stream& s) override;

private:
    void ease_steering();
    void read_controls();
    void apply_torques();
    void apply_boost(float step_s);
    void apply_drift();
    static void set_boost_effects(const std::vector<Ref<platform::render::ParticleSystem>>& ps, bool on);

    Ref<platform::physics::Body> rb_;
};

}  // namespace quellmir
