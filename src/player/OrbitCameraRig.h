#pragma once
// The game room's third-person camera, a scene-wide singleton: follows the local player,
// turns about it with the look input, tilts within limits, and moves the camera nearer or
// farther with the mouse wheel. Local to each peer.
#include <cstdint>

#include "platform/math.h"
#include "platform/scene/camera.h"
#include "player/PivotCameraBase.h"
#include "player/player_links.h"

namespace quellmir {

class OrbitCameraRig : public PivotCameraBase, public PlayerCameraTarget {
public:
    float m_MoveSpeed = 1;         // follow speed factor
    float m_TurnSpeed = 1.5f;      // on the look input for yaw, and for tilt without auto return
    float m_TurnSmoothing = 0.1f;  // rotation smoothing per second; 0 or less: no turning at all
    float m_TiltMax = 75;          // degrees down
    float m_TiltMin = 45;          // degrees up (the tilt goes down to -m_TiltMin)
    bool m_LockCursor = false;
    bool m_VerticalAutoReturn = false;  // tilt springs back to level without vertical input
    float m_LookAngle = 0;              // accumulated yaw, degrees, unbounded
    float m_TiltAngle = 0;              // degrees
    Vec3 m_PivotEulers{0, 0, 0};        // the pivot's starting rotation; y and z stay for every tilt
    Quat m_PivotTargetRot{1, 0, 0, 0};
    Quat m_TransformTargetRot{1, 0, 0, 0};
    float minDistance = 1;
    float maxDistance = 4;
    float smooth = 10;                           // camera distance smoothing per second
    Vec3 dollyDir{0, 0, -1};                     // unit direction of the camera's offset from the pivot
    float distance = 0;                          // wanted camera distance
    platform::scene::Ref<platform::Camera> cam;  // the scene's main camera
    uint32_t layer = 0;                          // authored; unused

    // What keeps the view on the player, beside the fields above (authored; 0 turns each off).
    // The camera stands in front of any solid, still collider (terrain, trees, rocks,
    // buildings) between the pivot and where it wants to be, at least this far from it, so
    // that its near plane never cuts into the blocker. Moving things (players, bots, cars) are
    // looked past: they come and go too fast to jump the camera for.
    float m_ClipRadius = 0;
    // Layers whose triggers block the view too (tree crowns: shapes nothing else touches).
    uint32_t m_ViewBlockers = 0;
    // With keyboard and mouse, the share per second of the angle left by which the yaw swings
    // behind a car the target drives, while the view is not being turned by hand.
    float m_CarFollow = 0;

    // How far the camera can stand from the pivot along dir (world space) before something
    // solid is in the way; max_distance when nothing is.
    float clear_distance(Vec3 pivot, Vec3 dir, float max_distance) const;

    static OrbitCameraRig* In();

    void SetTarget(platform::scene::Object* newTransform) override;
    void FollowTarget(float deltaTime) override;

    void on_create() override;
    void on_frame() override;
    void on_late_frame() override;
    void on_disable() override;

private:
    void HandleRotationMovement();
    bool target_in_car() const;
    void keep_view_clear();
};

}  // namespace quellmir
