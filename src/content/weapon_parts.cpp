/*
 * Assembles the physical and audible parts of weapons out of components, mostly with values from
 * the header's constants. The tool, gun and sound functions work directly on an object the caller
 * hands over, while the bullet and its shot sound are builders run through the templates
 * registered at the end. Those two are linked by path: the bullet keeps the loaded shot sound
 * template in its ScrAmm, so their registrations belong together.
 */
#include "content/weapon_parts.h"

#include "platform/audio/audio_source.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/runtime.h"
#include "weapons/Play_SoundTool.h"
#include "weapons/Player_Gun.h"
#include "weapons/Player_Swod.h"
#include "weapons/ScrAmm.h"
#include "weapons/animation_events.h"
#include "weapons/weapon_contacts.h"

namespace quellmir::content {

using platform::scene::Object;
namespace physics = platform::physics;
namespace render = platform::render;

void add_tool_parts(Object& hit_volume) {
    // The reach constants are measured from the held item's origin, so an offset here would shift
    // the blow. Along z the box spans 0.7 plus or minus 0.45, which is 0.25 to 1.15 ahead of the
    // hand.
    hit_volume.set_local_position({0, 0, 0});
    auto* volume = hit_volume.get<physics::BoxCollider>();
    // A box already on the object is reused and resized, so the blow does not end up with two
    // volumes of different reach.
    if (!volume) volume = &hit_volume.add<physics::BoxCollider>();
    volume->is_trigger = true;
    volume->center = kToolReachCenter;
    volume->size = kToolReachSize;
    // A body of its own, moved only with the hand: the tool's contacts are the tool's, and
    // the holder's player never hears them as its own.
    auto& body = hit_volume.add<physics::Body>();
    body.kinematic = true;
    body.use_gravity = false;
    hit_volume.add<Player_Swod>();
    hit_volume.add<ToolSwing>();
}

void add_gun_parts(Object& root, Vec3 muzzle) {
    auto& gun = root.add<Player_Gun>();
    Object& tip = root.runtime().create("make_gun", &root);
    tip.set_local_position(muzzle);
    gun.make_gun = &tip;
}

void add_player_sounds(Object& model) {
    auto& source = model.add<platform::audio::AudioSource>();
    auto& sounds = model.add<Play_SoundTool>();
    sounds.sound_footstop = {kFootstepClip, kFootstepClip, kFootstepClip, kFootstepClip};
    sounds.sound_tool = kToolClip;
    sounds.audio = &source;
    model.add<WalkCycle>();
}

namespace {

void build_shot_sound(Object& root) {
    auto& s = root.add<platform::audio::AudioSource>();
    s.clip = kShotClip;
    s.play_on_start = true;
}

void build_bullet(Object& root) {
    root.set_tag("Amm");
    auto& body = root.add<physics::Body>();
    body.mass = kBulletMass;
    body.use_gravity = false;
    body.freeze_rotation = true;
    auto& c = root.add<physics::SphereCollider>();
    c.is_trigger = true;
    c.radius = kBulletRadius;
    auto& amm = root.add<ScrAmm>();
    amm.soundAmm = root.runtime().load(kShotSoundTemplatePath);

    Object& model = root.runtime().create("Model", &root);
    // The scale sits on the child, which keeps the look separate from the root's round trigger.
    model.set_local_scale({0.06f, 0.06f, 0.18f});  // a short streak along the flight
    render::add_mesh(model, render::unit_part(render::MeshRecipe::Shape::Sphere), {1.0f, 0.85f, 0.35f, 1});
}

}  // namespace

void define_weapon_content() {
    platform::scene::define_template(kShotSoundTemplatePath, build_shot_sound);
    platform::scene::define_template(kBulletTemplatePath, build_bullet);
    define_weapon_contacts();
}

}  // namespace quellmir::content
