#include "player/OrbitCameraRig.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "animation/params.h"
#include "hud/UI_Player.h"
#include "platform/input/input.h"
#include "platform/physics/world.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "player/camera_input.h"

namespace quellmir {

namespace {

bool controls_are_pc() {
    UI_Player* hud = UI_Player::In();
    return hud ? hud->con_pc : true;  // no HUD (tools, tests): a desktop
}

Quat slerp01(const Quat& a, const Quat& b, float t) { return glm::slerp(a, b, std::clamp(t, 0.0f, 1.0f)); }

}  // namespace

OrbitCameraRig* OrbitCameraRig::In() { return platform::scene::instance<OrbitCameraRig>(); }

void OrbitCameraRig::SetTarget(platform::scene::Object* newTransform) {
    TargetFollowerBase::SetTarget(newTransform);
}

void OrbitCameraRig::FollowTarget(float deltaTime) {
    platform::scene::Object* t = m_Target.get();
    if (!t) return;
    object().set_position(lerp01(object().position(), t->position(), deltaTime * m_MoveSpeed));
}

void OrbitCameraRig::on_create() {
    runtime().set_instance(this);
    find_camera_and_pivot();
    cam = platform::Camera::main(runtime());
    runtime().service<platform::input::Input>().cursor_locked = m_LockCursor;
    if (platform::scene::Object* pivot = m_Pivot.get()) {
        m_PivotEulers = to_euler_deg(pivot->rotation());
        m_PivotTargetRot = pivot->local_rotation();
    }
    m_TransformTargetRot = object().local_rotation();
    if (platform::scene::Object* c = m_Cam.get()) {
        distance = glm::length(c->local_position());
        // A camera authored on the pivot itself keeps the default direction.
        if (distance > 0) dollyDir = c->local_position() / distance;
    }
}

void OrbitCameraRig::on_frame() {
    auto& in = runtime().service<platform::input::Input>();
    distance = std::clamp(distance, minDistance, maxDistance);
    // One notch moves one metre; toward the user (negative) is farther. The step may pass a
    // limit for this frame: the clamp above brings it back in the next.
    if (in.axis("Mouse ScrollWheel") < 0 && distance < maxDistance) distance += 1;
    if (in.axis("Mouse ScrollWheel") > 0 && distance > minDistance) distance -= 1;
    if (platform::scene::Object* c = m_Cam.get()) {
        // Unscaled: the distance still eases while the game is paused.
        c->set_local_position(
            lerp01(c->local_position(), dollyDir * distance, runtime().unscaled_delta_time() * smooth));
    }
    HandleRotationMovement();
    if (m_LockCursor && in.mouse_button_up(platform::input::MouseButton::Left)) in.cursor_locked = true;
}

void OrbitCameraRig::on_late_frame() {
    PivotCameraBase::on_late_frame();
    keep_view_clear();
}

float OrbitCameraRig::clear_distance(Vec3 pivot, Vec3 dir, float max_distance) const {
    auto* world = runtime().find_service<platform::physics::World>();
    if (!world || max_distance <= 0) return max_distance;
    // A sphere of m_ClipRadius swept from the pivot, as five rays: the axis and four around it
    // across the view, so a trunk that passes beside the axis still stops the camera.
    Vec3 side = glm::cross(dir, Vec3(0, 1, 0));
    if (glm::dot(side, side) < 1e-6f) side = Vec3(1, 0, 0);
    side = glm::normalize(side);
    Vec3 up = glm::cross(side, dir);
    const Vec3 offsets[] = {Vec3(0), side * m_ClipRadius, -side * m_ClipRadius, up * m_ClipRadius,
                            -up * m_ClipRadius};
    float clear = max_distance;
    for (Vec3 off : offsets) {
        Vec3 from = pivot + off;
        float travelled = 0;
        // Past whatever moves with a body: each pass starts just inside the thing it passed,
        // which a ray from inside does not hit again.
        for (int pass = 0; pass < 8 && travelled < clear; ++pass) {
            auto hit = world->raycast(from, dir, clear - travelled);
            if (!hit) break;
            if (!world->body_of(*hit->collider)) {
                clear = std::min(clear, travelled + hit->distance);
                break;
            }
            travelled += hit->distance + 0.01f;
            from = pivot + off + dir * travelled;
        }
        if (m_ViewBlockers != 0)
            if (auto hit = world->raycast(pivot + off, dir, clear, m_ViewBlockers,
                                          platform::physics::QueryTriggers::Collide))
                clear = std::min(clear, hit->distance);
    }
    return clear;
}

void OrbitCameraRig::keep_view_clear() {
    if (m_ClipRadius <= 0) return;
    platform::scene::Object* c = m_Cam.get();
    platform::scene::Object* pivot = m_Pivot.get();
    if (!c || !pivot) return;
    float want = glm::length(c->local_position());
    if (want <= 1e-4f) return;
    Vec3 from = pivot->position();
    Vec3 dir = glm::normalize(c->position() - from);
    float clear = clear_distance(from, dir, want + m_ClipRadius) - m_ClipRadius;
    // In at once, so the player is never hidden for a frame; back out by the distance easing of
    // the next frames.
    if (clear < want) c->set_local_position(c->local_position() * (std::max(clear, 0.05f) / want));
}

void OrbitCameraRig::on_disable() { runtime().service<platform::input::Input>().cursor_locked = false; }

bool OrbitCameraRig::target_in_car() const {
    platform::scene::Object* t = m_Target.get();
    if (!t) return false;
    auto* anim = t->get_in_children<platform::Animator>();
    return anim && anim->GetInteger(anim_param::kDive) >= 1;
}

void OrbitCameraRig::HandleRotationMovement() {
    if (runtime().time_scale() < std::numeric_limits<float>::denorm_min()) return;  // paused
    bool pc = controls_are_pc();
    Vec2 look = camera_look_input(runtime(), pc);

    m_LookAngle += look.x * m_TurnSpeed;
    // Behind a driven car: the yaw swings round to the car's heading unless the view is being
    // turned by hand (the touch scheme below takes the car's turn outright).
    if (pc && m_CarFollow > 0 && look.x == 0 && look.y == 0 && target_in_car() &&
        !runtime().service<platform::input::Input>().button("Fire2")) {
        Vec3 f = m_Target->rotation() * Vec3(0, 0, 1);
        if (f.x * f.x + f.z * f.z > 1e-6f) {
            float heading = std::atan2(f.x, f.z) / kDeg2Rad;
            float off = std::remainder(heading - m_LookAngle, 360.0f);
            m_LookAngle += off * std::clamp(m_CarFollow * runtime().delta_time(), 0.0f, 1.0f);
        }
    }
    m_TransformTargetRot = glm::angleAxis(m_LookAngle * kDeg2Rad, Vec3(0, 1, 0));
    // In a car on a phone the camera looks the way the car faces.
    if (!pc && target_in_car()) m_TransformTargetRot = m_Target->rotation();

    if (m_VerticalAutoReturn) {
        m_TiltAngle = look.y > 0 ? lerp01(0, -m_TiltMin, look.y) : lerp01(0, m_TiltMax, -look.y);
    } else {
        m_TiltAngle = std::clamp(m_TiltAngle - look.y * m_TurnSpeed, -m_TiltMin, m_TiltMax);
    }
    m_PivotTargetRot = euler_deg(m_TiltAngle, m_PivotEulers.y, m_PivotEulers.z);

    if (m_TurnSmoothing > 0) {
        float t = m_TurnSmoothing * runtime().delta_time();
        if (platform::scene::Object* pivot = m_Pivot.get())
            pivot->set_local_rotation(slerp01(pivot->local_rotation(), m_PivotTargetRot, t));
        object().set_local_rotation(slerp01(object().local_rotation(), m_TransformTargetRot, t));
    }
}

}  // namespace quellmir
