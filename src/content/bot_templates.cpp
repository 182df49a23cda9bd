#include "content/bot_templates.h"

#include <array>

#include "animation/params.h"
#include "bots/NetworkMoveBots.h"
#include "bots/bot_building_contacts.h"
#include "bots/bot_car_contacts.h"
#include "bots/player_bot_contact.h"
#include "content/scene_view_ids.h"
#include "models/character.h"
#include "platform/audio/audio_source.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/scene/animator.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::content {

namespace physics = platform::physics;
using platform::scene::Object;
using platform::scene::Runtime;
using Mode = AI_Move::AIMode;
using Body = BotTuning::Body;

namespace {

// The trigger volume encloses the solid body by this much all round, so whatever touches the
// body is inside the trigger too.
constexpr float kTriggerMargin = 0.35f;
constexpr float kBotMass = 80;  // kg; a player shoves a bot about as hard as it shoves back

const std::array<BotTuning, 3> kTunings{{
    // Slow and tough: eight strikes of a stone sword, and 14 health a second of a player it reaches.
    {"Brute", Mode::Moster, 160, 3.6f, 14, 30, true, Body::Brute, 0.45f, 2.2f},
    // The common zombie: a pistol's four shots; a player at walking pace outruns it.
    {"Walker", Mode::Moster, 100, 4.2f, 8, 25, true, Body::Zombie, 0.4f, 1.85f},
    // Game, not a threat: it wanders, bites back weakly when bumped, and drops meat.
    {"Boar", Mode::Animal, 60, 5.5f, 4, 12, true, Body::Boar, 0.5f, 1.1f},
}};

void build_sound(Object& root, const char* clip) {
    auto& s = root.add<platform::audio::AudioSource>();
    s.clip = clip;
    s.spatial = false;  // the room's ambience, heard the same wherever the player stands
    s.play_on_start = true;
}

}  // namespace

std::span<const BotTuning> bot_tunings() { return kTunings; }

std::string bot_path(int n) { return NetworkMoveBots::kTemplatePrefix + std::to_string(n); }

void build_bot_template(Object& root, const BotTuning& t) {
    Runtime& rt = root.runtime();
    root.set_tag(AI_Move::kTag);

    // Positions travel in the director's stream, so the bot's own view carries only the pose.
    auto& view = root.add<platform::NetView>();
    view.sync_transform = false;
    view.sync_animator = true;
    auto& anim = root.add<platform::scene::Animator>();
    anim.synced = {anim_param::kAtk};
    anim.SetBool(anim_param::kAtk, false);

    // The body falls and is pushed out of buildings and the ground on the owner; elsewhere the
    // bot switches it to kinematic and follows the stream.
    auto& body = root.add<physics::Body>();
    body.mass = kBotMass;
    body.freeze_rotation = true;
    auto& solid = root.add<physics::CapsuleCollider>();
    solid.radius = t.radius;
    solid.height = t.height;
    solid.center = {0, t.height / 2, 0};
    auto& trigger = root.add<physics::CapsuleCollider>();
    trigger.is_trigger = true;
    trigger.radius = t.radius + kTriggerMargin;
    trigger.height = t.height + 2 * kTriggerMargin;
    trigger.center = solid.center;

    auto& sensor = root.add<physics::Sensor>();
    sensor.range = t.sensor_range;
    sensor.center = solid.center;
    sensor.tags = {"Player"};
    sensor.refresh_hz = 0;  // read only at a target choice, which refreshes it

    auto& ai = root.add<AI_Move>();
    ai.aimode = t.aimode;
    ai.hpmax = ai.hp = t.hpmax;
    ai.speed = t.speed;
    ai.atk = t.atk;
    ai.showHP = t.showHP;
    view.observed = {&ai};

    switch (t.body) {
        case Body::Zombie: models::build_zombie_body(rt, root, 0); break;
        case Body::Brute: models::build_zombie_body(rt, root, 1); break;
        case Body::Boar: models::build_animal_body(rt, root, 0); break;
    }
}

void define_bot_templates() {
    define_player_bot_contact();
    define_bot_building_contacts();
    define_bot_car_contacts();
    for (size_t n = 0; n < kTunings.size(); ++n) {
        const BotTuning& t = kTunings[n];
        platform::scene::define_template(bot_path(static_cast<int>(n)),
                                         [&t](Object& root) { build_bot_template(root, t); });
    }
    platform::scene::define_template(kDaySoundPath, [](Object& root) { build_sound(root, kDaySoundClip); });
    platform::scene::define_template(kNightSoundPath,
                                     [](Object& root) { build_sound(root, kNightSoundClip); });
}

NetworkMoveBots& build_bot_director(Runtime& rt, const BotDirectorParts& parts) {
    Runtime::Batch batch(rt);
    Object& o = rt.create("NetworkMoveBots");
    auto& view = o.add<platform::NetView>();
    view.view_id = kBotDirectorViewId;
    auto& d = o.add<NetworkMoveBots>();
    view.observed = {&d};
    d.maxzom = kMaxZom;
    d.light = parts.sun;
    d.txt_Time = parts.clock;
    d.sound_zombie = rt.load(kDaySoundPath);
    d.sound_dark = rt.load(kNightSoundPath);

    auto& rs = rt.render_settings();
    rs.set_sky_float(NetworkMoveBots::kSkyThickness, kDaySkyThickness);
    rs.ambient_intensity = kDayLight;
    rs.reflection_intensity = kDayLight;
    if (parts.sun) parts.sun->intensity = kDayLight;
    return d;
}

}  // namespace quellmir::content
