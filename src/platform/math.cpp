/*
 * Converts between rotations, directions and Euler angles, and provides small helpers for stepping
 * values and comparing angles.
 */
#include "platform/math.h"

#include <cmath>

namespace quellmir {

static float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    // Adding 360 to a tiny negative angle can round to exactly 360, which this brings back to 0.
    // An ordinary case such as -90 is already 270 here.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

Vec3 to_euler_deg(const Quat& q) {
    // Inverse of yaw * pitch * roll (Y X Z order).
    Quat n = glm::normalize(q);
    float x = n.x, y = n.y, z = n.z, w = n.w;
    float sinp = 2.0f * (w * x - y * z);
    float pitch, yaw, roll;
    // Near straight up or down, yaw and roll turn about the same axis and cannot be told apart, so
    // roll is set to 0 and yaw takes the whole turn. The branch also keeps asin away from inputs
    // that rounding has pushed past 1.
    if (std::abs(sinp) >= 0.99999f) {
        pitch = std::copysign(glm::half_pi<float>(), sinp);
        yaw = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
        roll = 0;
    } else {
        pitch = std::asin(sinp);
        yaw = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        roll = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    }
    return {wrap360(pitch * kRad2Deg), wrap360(yaw * kRad2Deg), wrap360(roll * kRad2Deg)};
}

Quat look_rotation(Vec3 dir, Vec3 up_hint) {
    float len = glm::length(dir);
    if (len < 1e-6f) return quat_identity();
    Vec3 f = dir / len;
    Vec3 r = glm::cross(up_hint, f);
    // A hint parallel to the direction gives no right vector, so +Z is tried, and +X serves when
    // the direction lies along Z as well.
    if (glm::length(r) < 1e-6f) r = glm::cross(Vec3(0, 0, 1), f);
    if (glm::length(r) < 1e-6f) r = Vec3(1, 0, 0);
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

float move_towards(float current, float target, float max_delta) {
    // Returning the target itself avoids overshoot and rounding drift: from 9.5 toward 10 by at
    // most 1 gives exactly 10.
    if (std::abs(target - current) <= max_delta) return target;
    return current + std::copysign(max_delta, target - current);
}

float delta_angle_deg(float from, float to) {
    // From 350 to 10 the raw difference is -340, which becomes 20. A difference of -180 becomes
    // 180, so a half turn has one answer.
    float d = std::fmod(to - from, 360.0f);
    if (d <= -180.0f) d += 360.0f;
    if (d > 180.0f) d -= 360.0f;
    return d;
}

}  // namespace quellmir
