#include "content/player_template.h"

#include <array>
#include <string>
#include <vector>

#include "animation/params.h"
#include "content/layers.h"
#include "content/player_controls.h"
#include "content/weapon_parts.h"
#include "models/character.h"
#include "models/ghost_look.h"
#include "online/Scr_ConnectTest.h"
#include "online/Table.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
#include "platform/ui/build.h"
#include "player/Hand_.h"
#include "player/Player_Status.h"
#include "player/away_look.h"

namespace quellmir::content {

using platform::Object;
namespace ui = platform::ui;
namespace physics = platform::physics;

namespace {

// The rig name of each look, in look order; the bodies are the models' three survivors.
constexpr std::array<const char*, models::kPlayerLooks> kAvatars{"Survivor_A", "Survivor_B", "Survivor_C"};

const std::vector<std::string>& synced_parameters() {
    static const std::vector<std::string> s{anim_param::kIntTool,  anim_param::kIntAnim, anim_param::kShoot,
                                            anim_param::kShootGun, anim_param::kMove,    anim_param::kDive};
    return s;
}

void build_bodies(Object& root, Player_Status& status) {
    auto& rt = root.runtime();
    Object& bodies = rt.create("Bodies", &root);
    auto& anim = bodies.add<platform::Animator>();
    anim.synced = synced_parameters();
    anim.SetInteger(anim_param::kIntTool, 0);
    anim.SetInteger(anim_param::kIntAnim, 0);
    anim.SetBool(anim_param::kShoot, false);
    anim.SetBool(anim_param::kShootGun, false);
    anim.SetBool(anim_param::kMove, false);
    anim.SetInteger(anim_param::kDive, -1);
    anim.avatar = kAvatars[0];
    add_player_sounds(bodies);
    // Jointed bodies posed from the animator every frame (walking, the use action by item
    // kind, sitting in a car).
    for (int i = 0; i < models::kPlayerLooks; ++i) {
        Object& body = models::build_character_body(rt, bodies, i);
        body.set_active(i == 0);  // the spawn data picks the look
        status.avata.emplace_back(kAvatars[static_cast<size_t>(i)]);
    }
}

void build_name_plate(Object& root, Player_Status& status) {
    auto& rt = root.runtime();
    Object& plate = ui::build::canvas(rt, "NamePlate", ui::RenderMode::WorldSpace, &root);
    plate.set_local_position(kNamePlate);
    ui::rect_of(plate).size_delta = {120, 34};
    auto& name = ui::build::text(plate, "Name", "", 20, ui::TextAlign::MiddleCenter);
    ui::build::stretch(name.object(), {0, 0.45f}, {1, 1});
    auto& hp = ui::build::slider(plate, "HP", 1, {0.85f, 0.15f, 0.12f, 1}, {0.1f, 0.1f, 0.1f, 0.7f});
    ui::build::stretch(hp.object(), {0.05f, 0.05f}, {0.95f, 0.38f});
    status.ui_canvas_uiname = &plate;
    status.ui_text_name = &name;
    status.ui_slieder_hp = &hp;
}

}  // namespace

void build_player_template(Object& root) {
    auto& rt = root.runtime();
    root.set_tag("Player");
    root.layer = kPlayerLayer;

    auto& view = root.add<platform::NetView>();
    view.sync_transform = true;
    view.sync_animator = true;
    view.ownership = platform::net::OwnershipRule::Fixed;

    auto& status = root.add<Player_Status>();
    status.player_hp = kPlayerStart.hp;
    status.player_hpmax = kPlayerStart.hpmax;
    status.player_food = kPlayerStart.food;
    status.player_foodmax = kPlayerStart.foodmax;
    status.player_water = kPlayerStart.water;
    status.player_watermax = kPlayerStart.watermax;
    status.player_score = kPlayerStart.score;
    status.spawn_grace_s = kPlayerStart.spawn_grace_s;
    status.player_move_speed = 5;
    status.player_team = "Survivors";
    status.color_team = {0.95f, 0.85f, 0.3f, 1};
    // Only the player's own three values travel; whatever else the root carries stays local.
    view.observed = {platform::scene::Ref<platform::scene::Component>(&status)};

    // The movement steps move the player by position and fall at a constant speed, so the
    // body only takes pushes and contacts: no gravity, no tipping over.
    auto& body = root.add<physics::Body>();
    body.mass = 70;
    body.use_gravity = false;
    body.freeze_rotation = true;

    auto& mass = root.add<physics::CapsuleCollider>();
    mass.radius = 0.35f;
    mass.height = 1.8f;
    mass.center = {0, 0.9f, 0};
    status.coll_Mass = &mass;

    auto& sensor = root.add<physics::Sensor>();
    sensor.range = 4;
    sensor.center = {0, 0.9f, 0};
    sensor.tags = {"Car", "Fire", "Miner"};

    // The first animator below the root carries the synchronised parameters, so the bodies
    // come before anything a held item might bring.
    build_bodies(root, status);

    Object& trigger = rt.create("HitVolume", &root);
    trigger.set_tag("Player");
    trigger.layer = kPlayerLayer;
    auto& tri = trigger.add<physics::CapsuleCollider>();
    tri.is_trigger = true;
    tri.radius = 0.5f;
    tri.height = 2.0f;
    tri.center = {0, 0.95f, 0};
    status.coll_Tri = &tri;

    Object& hand = rt.create("Hand", &root);
    hand.set_local_position(kHandAnchor);
    hand.add<Hand_>();
    // After the bodies: the held item's look goes where the posed fist is.
    if (auto* bodies = root.find_child("Bodies")) hand.add<models::HeldPose>().bodies = bodies;

    Object& home = rt.create("Home", &root);
    home.set_local_position(kHomeAnchor);
    home.add<models::GhostLook>();  // the building held here is a preview, drawn see-through
    status.home_ = &home;

    build_name_plate(root, status);
    root.add<AwayLook>();

    size_t before = root.components().size();
    add_player_controls(root);
    for (size_t i = before; i < root.components().size(); ++i)
        status.owner_controls.emplace_back(root.components()[i].get());
}

void define_player_template() {
    platform::scene::define_template(kPlayerTemplatePath, build_player_template);
    // What the player's trigger does with tools and bullets comes with the weapons.
    define_weapon_content();
}

void add_connect_and_table(platform::Runtime& rt, Object* score_rows) {
    Object* panel = score_rows;
    if (!panel) {
        // No HUD holder: a corner of a canvas of its own, with the HUD's vertical rows.
        Object& canvas = ui::build::canvas(rt, "Canvas_Table");
        panel = &rt.create("Panel_Score", &canvas);
        ui::build::fixed(*panel, ui::build::kTopRight, {-12, -96}, {220, 0});
        panel->add<ui::VerticalLayoutGroup>().fit_content = true;
    }
    auto& table = panel->add<Table>();
    table.top = kScoreTableTop;
    for (int i = 0; i < kScoreTableRows; ++i) {
        Object& row = rt.create("Row" + std::to_string(i), panel);
        ui::build::fixed(row, ui::build::kTopLeft, {0, 0}, {220, 24});
        auto& name = ui::build::text(row, "Name", "", 18, ui::TextAlign::MiddleLeft);
        ui::build::stretch(name.object(), {0, 0}, {0.75f, 1});
        auto& score = ui::build::text(row, "Score", "", 18, ui::TextAlign::MiddleRight);
        ui::build::stretch(score.object(), {0.75f, 0}, {1, 1});
        table.info_player.emplace_back(&row);
    }

    Object& connect = rt.create("Scr_ConnectTest");
    connect.add<Scr_ConnectTest>();
}

}  // namespace quellmir::content
