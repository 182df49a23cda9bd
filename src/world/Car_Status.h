#pragma once
// Health, speed and contacts of a car: a networked object owned by whoever got in last (at
// first, whoever placed it). The owner's copy is authoritative and streams hp and speed; only
// the owner takes damage from bullets and bots and removes the car. Every copy measures its
// own speed, keeps the car inside the map and shows the hit effect when the car rams.
#include <cstdint>
#include <vector>

#include "items/Item_Data.h"
#include "items/TypeGame.h"
#include "platform/math.h"
#include "platform/physics/body.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "player/player_links.h"

namespace quellmir {

class Car_Status : public platform::scene::Component, public CarSeat {
public:
    static constexpr float kBarHeight = 10;     // world units above the car's origin
    static constexpr float kHitSpeed = 10;      // strictly above: rams show the effect and hurt
    static constexpr double kHitSpacing_s = 1;  // at most one effect per car and peer per second
    static constexpr double kHitEffectLife_s = 3;
    static constexpr float kMapTop = 200;

    float hp = 100;
    float hpmax = 100;
    float atk = 0;                                     // ramming strength: the item's hp, not its atk
    platform::scene::ObjectRef ui_hp;                  // floating bar, a child of this object
    platform::scene::ObjectRef sit0;                   // the driver's seat, authored
    float speed = 0;                                   // units per second, measured every frame on every copy
    platform::scene::Ref<platform::physics::Body> rb;  // taken at creation
    platform::scene::ObjectRef carhit;                 // template of the hit effect, authored
    platform::scene::Ref<Item_Data> item_data;

    // The item's attribute on this car's own object; 0 when it has none.
    int32_t getAtt(TypeGame::Item_Att name) const;
    // Every damage dealer calls this on the copy it has just damaged, right after lowering hp.
    void UpDateHP();
    // The name of the timer that spaces the hit effects; running it does nothing.
    void delayhitcar() {}
    bool is_mine() const;

    platform::scene::Object* seat() const override { return sit0.get(); }

    void on_create() override;
    void on_physics_step() override;
    void on_frame() override;
    void on_trigger_enter(platform::physics::Collider& other) override;
    void on_trigger_exit(platform::physics::Collider& other) override;
    void on_stream(platform::net::Stream& s) override;

private:
    void follow_synced_motion();
    void show_hit(const platform::physics::Collider& other);

    // A bullet or a bot touching both the car's solid body and its trigger volume, or touching
    // it with two colliders of its own, is one visitor and enters once.
    static platform::scene::Handle visitor_key(const platform::physics::Collider& other);
    struct Visitor {
        platform::scene::Handle collider;  // of the visitor's body, or of a collider without one
        int inside = 0;
    };
    struct Runtime_ {
        std::vector<Visitor> visitors;
        bool have_last = false;
        Vec3 last_pos{0, 0, 0};
        Runtime_() = default;
        // A clone starts with nothing touching it and no motion of its own.
        Runtime_(const Runtime_&) {}
        Runtime_& operator=(const Runtime_&) { return *this; }
    };
    Runtime_ state_;
};

}  // namespace quellmir
