#pragma once
// Vector maths for the whole game. Axes: +Y up, +Z forward, +X right. A positive yaw turns
// forward toward right (clockwise seen from above); a positive pitch looks down. Angles in
// the game's own data are degrees; functions that take radians say so.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace quellmir {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline constexpr float kDeg2Rad = 0.017453292519943295f;
inline constexpr float kRad2Deg = 57.29577951308232f;

inline Quat quat_identity() { return Quat(1, 0, 0, 0); }

// Rotation from Euler angles in degrees, applied as roll (z), then pitch (x), then yaw (y).
inline Quat euler_deg(float pitch_x, float yaw_y, float roll_z) {
    return glm::angleAxis(yaw_y * kDeg2Rad, Vec3(0, 1, 0)) *
           glm::angleAxis(pitch_x * kDeg2Rad, Vec3(1, 0, 0)) *
           glm::angleAxis(roll_z * kDeg2Rad, Vec3(0, 0, 1));
}
inline Quat euler_deg(Vec3 e) { return euler_deg(e.x, e.y, e.z); }

// Euler angles in degrees (x pitch, y yaw, z roll), each in [0, 360), inverse of euler_deg.
Vec3 to_euler_deg(const Quat& q);

inline Vec3 forward(const Quat& q) { return q * Vec3(0, 0, 1); }
inline Vec3 right(const Quat& q) { return q * Vec3(1, 0, 0); }
inline Vec3 up(const Quat& q) { return q * Vec3(0, 1, 0); }

// Rotation whose forward is `dir` and whose up is as close to `up_hint` as possible.
Quat look_rotation(Vec3 dir, Vec3 up_hint = Vec3(0, 1, 0));

// Moves `current` toward `target` by at most `max_delta`.
float move_towards(float current, float target, float max_delta);
// Linear interpolation with t clamped to [0, 1].
inline float lerp01(float a, float b, float t) { return a + (b - a) * glm::clamp(t, 0.0f, 1.0f); }
inline Vec3 lerp01(Vec3 a, Vec3 b, float t) { return a + (b - a) * glm::clamp(t, 0.0f, 1.0f); }
// Shortest signed difference between two angles in degrees, in (-180, 180].
float delta_angle_deg(float from, float to);

}  // namespace quellmir
