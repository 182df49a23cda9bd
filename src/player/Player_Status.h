#pragma once
// The networked player: name plate and look, the three vitals, the item in hand, eating,
// placing, death, and the state stream. Every peer holds a copy of every player; the owner's
// copy is authoritative and streams health, maximum health and score to the others.
#include <cstdint>
#include <string>
#include <vector>

#include "items/TypeGame.h"
#include "items/score_link.h"
#include "platform/math.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/scene/animator.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/graphics.h"
#include "platform/ui/slider.h"

namespace quellmir {

class Item_Data;

class Player_Status : public platform::scene::Component, public ScoreSource {
public:
    // ---- authored on "Player_" (the template holds the starting vitals and score) ----------
    int32_t a_IntTool = 0;  // the identifier whose model this copy last built in hand
    std::string player_name;
    float player_score = 0;
    float player_move_speed = 0;
    float player_hp = 0;
    float player_hpmax = 0;
    float player_food = 0;
    float player_foodmax = 0;
    float player_water = 0;
    float player_watermax = 0;
    std::string player_team;
    Vec4 color_team{1, 1, 1, 1};
    platform::scene::Ref<platform::scene::Animator> anim;  // found at creation
    platform::scene::Ref<platform::scene::Component> controller;
    platform::scene::ObjectRef ui_canvas_uiname;  // the name plate
    platform::scene::Ref<platform::ui::Slider> ui_slieder_hp;
    platform::scene::Ref<platform::ui::Text> ui_text_name;
    platform::scene::ObjectRef hand_;  // found at creation: the object carrying Hand_
    platform::scene::ObjectRef home_;  // in front of the player; building previews sit here
    bool InHome = false;
    platform::scene::Ref<platform::physics::Collider> coll_Tri;
    platform::scene::Ref<platform::physics::Collider> coll_Mass;
    platform::scene::Ref<platform::physics::Body> rb;  // found at creation
    std::vector<std::string> avata;                    // one animation avatar (rig name) per look index
    int32_t CarViewID = 0;
    platform::scene::ObjectRef Car;  // the car the player sits in, or none
    // Seconds of game time after this copy appeared during which bots neither choose nor hurt
    // the player: a newcomer gets to look around before the first zombie counts. Each peer
    // times its own copy, so the owner (who takes the damage) and the room master (who moves
    // the bots) agree within the network's latency.
    float spawn_grace_s = 0;

    // The movement controls: switched off on every copy this peer does not own. The template
    // builder lists what it added for them.
    std::vector<platform::scene::Ref<platform::scene::Component>> owner_controls;

    // ---- operations ---------------------------------------------------------------------------
    // The vitals tick: once a second on the owning peer, each tick scheduling the next.
    void Player_Food_Water();
    // Steps of the tick that only touch the vitals: thirst, hunger, the clamps.
    void tick_vitals();
    // Adds what an eaten item gives and clamps from above (no lower clamp: food and water may
    // stay below 0 until something is eaten).
    void add_vitals(float hp, float food, float water);
    // Destroys every child of arg (their children go with them).
    static void desChild(platform::scene::Object* arg);
    // The in-car step, first of every frame on every peer.
    void In_Car();

    // The copy this peer controls.
    bool is_mine() const;
    // Still within spawn_grace_s of this copy's creation.
    bool in_spawn_grace() const;
    // The player an object belongs to (its root or one of its volumes) is within its grace.
    static bool spared(const platform::scene::Object& o);
    // ScoreSource: what the save pass posts.
    float posted_score() const override { return player_score; }

    // The shortest general form of a score: 12 prints as 12, 12.5 as 12.5.
    static std::string score_text(float score);

    // ---- hooks ----------------------------------------------------------------------------------
    void on_create() override;
    void on_frame() override;
    void on_physics_step() override { ++contacts_.step; }
    void on_late_frame() override;
    void on_trigger_enter(platform::physics::Collider& other) override;
    void on_trigger_stay(platform::physics::Collider& other) override;
    void on_trigger_exit(platform::physics::Collider& other) override;
    void on_destroy() override;
    void on_stream(platform::net::Stream& s) override;

private:
    void apply_look();
    void show_controls_for_scheme();
    void change_hand(int32_t id);
    bool run_owner_hand_steps();  // false: the drop rule ended this frame's work
    void place();
    void reset_hand_parameter();
    bool hand_is_empty() const;

    // Colliders of the other side now touching one of ours: a solid body collider and the
    // trigger volume both report the same visitor, and it must count once.
    struct Visitor {
        platform::scene::Handle collider;
        int inside = 0;
        uint64_t last_stay_step = ~uint64_t{0};
    };
    struct Contacts {
        std::vector<Visitor> visitors;
        uint64_t step = 0;  // physics steps seen, so a stay counts once per step
        Contacts() = default;
        // A clone starts with no contacts of its own.
        Contacts(const Contacts&) {}
        Contacts& operator=(const Contacts&) { return *this; }
    };
    Visitor* visitor(platform::physics::Collider& other);
    Contacts contacts_;
    double created_at_s_ = 0;
};

}  // namespace quellmir
