#pragma once
// A proximity sensor: the objects whose colliders lie within `range` of its centre, kept as
// a list that is refreshed on request and on its own `refresh_hz` times a second (counted in
// physics time, so it refreshes alike at any frame rate). Its own object, its descendants
// and colliders of its own body are never detected.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/physics/types.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/scene/object.h"

namespace quellmir::platform::physics {

class World;

class Sensor : public scene::Component {
public:
    float range = 10.0f;            // metres, from the centre to the nearest part of a collider
    Vec3 center{0, 0, 0};           // local offset from the object's origin
    std::vector<std::string> tags;  // only objects bearing one of these; empty: every tag
    uint32_t layer_mask = kAllLayers;
    bool include_triggers = true;  // whether trigger volumes count as presence
    float refresh_hz = 5.0f;       // automatic refreshes per second; 0: only on request

    Sensor() = default;
    Sensor(const Sensor& o);

    // Re-reads what is in range now.
    void refresh();
    // The detected objects, once each, in the order their colliders joined the world. Entries
    // destroyed since the refresh read as none.
    const std::vector<scene::ObjectRef>& detected() const { return detected_; }
    // The nearest live, active detected object bearing `tag` (by distance from the sensor's
    // centre to the object's position now), or nullptr.
    scene::Object* nearest(std::string_view tag) const;
    // The same, passing over the objects `skip` returns true for.
    scene::Object* nearest(std::string_view tag, const std::function<bool(const scene::Object&)>& skip) const;
    bool detects(std::string_view tag) const { return nearest(tag) != nullptr; }
    Vec3 world_center() const;

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

private:
    friend class World;
    std::vector<scene::ObjectRef> detected_;
    double until_refresh_s_ = 0;
    int32_t slot_ = -1;
    uint64_t seq_ = 0;
    World* world_ = nullptr;
};

}  // namespace quellmir::platform::physics
