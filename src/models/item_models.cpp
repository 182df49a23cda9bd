/*
 * Builds the game's item and building meshes in code from coloured primitives, and makes them
 * available by name. Each builder hands merge a list of parts: a mesh, its position, then
 * optionally a rotation and a scale. The table in entries() pairs names with builders, and both
 * item_model_names and register_item_models walk it, so the name list and the registered meshes
 * stay in step. Nothing here reaches the mesh library until register_item_models is called.
 */
#include "models/item_models.h"

#include <functional>
#include <utility>

#include "platform/render/mesh_library.h"

namespace quellmir::models {
namespace {

using platform::render::box;
using platform::render::cone;
using platform::render::cylinder;
using platform::render::frustum;
using platform::render::merge;
using platform::render::Mesh;
using platform::render::Part;
using platform::render::sphere;

// Conventions for hand-held items: the grip is at the origin, the item points along +Y (the
// hand holds it upright), and its working end faces +Z.
constexpr Vec4 kHandle{0.55f, 0.38f, 0.22f, 1};
constexpr Vec4 kDarkWood{0.42f, 0.28f, 0.16f, 1};
constexpr Vec4 kPlank{0.66f, 0.49f, 0.30f, 1};
constexpr Vec4 kMetal{0.30f, 0.31f, 0.34f, 1};
constexpr Vec4 kStoneGrey{0.55f, 0.55f, 0.53f, 1};
// Tiers of tools and blades: wood, stone, iron, gold, diamond, and a dark blade past those.
constexpr Vec4 kTier[6] = {{0.72f, 0.55f, 0.33f, 1}, {0.58f, 0.58f, 0.56f, 1}, {0.82f, 0.84f, 0.88f, 1},
                           {0.95f, 0.78f, 0.22f, 1}, {0.38f, 0.88f, 0.92f, 1}, {0.45f, 0.22f, 0.62f, 1}};

// Angles are in degrees and right-handed: +90 about x turns +Y into +Z, which is how an upright
// cylinder becomes a forward gun barrel.
Quat rot_x(float deg) { return glm::angleAxis(deg * kDeg2Rad, Vec3(1, 0, 0)); }
// A positive angle tips +Y towards -X, so the campfire's -70 leans its log towards +X.
Quat rot_z(float deg) { return glm::angleAxis(deg * kDeg2Rad, Vec3(0, 0, 1)); }
Quat rot_y(float deg) { return glm::angleAxis(deg * kDeg2Rad, Vec3(0, 1, 0)); }

Mesh handle(float len) { return cylinder(0.025f, len, 6, kHandle); }

// tier indexes kTier unchecked, here and in pick and sword, so it must be 0 to 5. The thinner,
// taller second box overlaps the front of the head by 0.01 and forms the cutting edge.
Mesh axe(int tier) {
    return merge({{handle(0.7f), {0, -0.1f, 0}},
                  {box({0.05f, 0.16f, 0.2f}, kTier[tier]), {0, 0.52f, 0.1f}},
                  {box({0.03f, 0.2f, 0.04f}, kTier[tier]), {0, 0.52f, 0.21f}}});
}

Mesh pick(int tier) {
    return merge({{handle(0.7f), {0, -0.1f, 0}},
                  {box({0.05f, 0.06f, 0.24f}, kTier[tier]), {0, 0.56f, 0.1f}, rot_x(-12)},
                  {box({0.05f, 0.06f, 0.24f}, kTier[tier]), {0, 0.56f, -0.1f}, rot_x(12)}});
}

Mesh sword(int tier) {
    // Higher tiers get longer blades: 0.55 at tier 0, 0.8 at tier 5. The blade box is centred half
    // its length above 0.1 and the tip starts at 0.1 + len, so both must follow len; at tier 5 the
    // tip begins at 0.9.
    float len = 0.55f + 0.05f * static_cast<float>(tier);
    return merge({{cylinder(0.022f, 0.16f, 6, kDarkWood), {0, -0.08f, 0}},
                  {box({0.2f, 0.03f, 0.05f}, kMetal), {0, 0.09f, 0}},
                  {box({0.06f, len, 0.015f}, kTier[tier]), {0, 0.1f + 0.5f * len, 0}},
                  {cone(0.035f, 0.08f, 4, kTier[tier]), {0, 0.1f + len, 0}, rot_y(45), {1, 1, 0.25f}}});
}

Mesh spear() {
    // The shaft runs from -0.4 to 1.0, exactly where the point begins; change one and the other
    // must move too.
    return merge({{handle(1.4f), {0, -0.4f, 0}}, {cone(0.045f, 0.2f, 5, kTier[2]), {0, 1.0f, 0}}});
}

// Only the barrel length varies. The barrel starts at z = 0.22, just inside the body that ends at
// 0.23, so lengths 0.25 and 0.45 put the muzzle at 0.47 and 0.67.
Mesh gun(float barrel) {
    return merge({{box({0.06f, 0.16f, 0.08f}, kDarkWood), {0, 0, -0.02f}, rot_x(-15)},
                  {box({0.07f, 0.09f, 0.3f}, kMetal), {0, 0.1f, 0.08f}},
                  {cylinder(0.02f, barrel, 6, kMetal), {0, 0.12f, 0.22f}, rot_x(90)}});
}

Mesh bucket() {
    return merge({{frustum(0.12f, 0.15f, 0.22f, 8, kMetal), {0, 0, 0}},
                  {box({0.3f, 0.02f, 0.02f}, kDarkWood), {0, 0.3f, 0}}});
}

Mesh hammer() {
    return merge({{handle(0.5f), {0, -0.1f, 0}}, {box({0.09f, 0.09f, 0.22f}, kMetal), {0, 0.42f, 0.03f}}});
}

Mesh torch() {
    return merge({{handle(0.5f), {0, -0.1f, 0}},
                  {cylinder(0.05f, 0.06f, 6, kDarkWood), {0, 0.38f, 0}},
                  {cone(0.06f, 0.16f, 6, Vec4(1.0f, 0.62f, 0.12f, 1)), {0, 0.44f, 0}},
                  {cone(0.035f, 0.12f, 6, Vec4(1.0f, 0.9f, 0.4f, 1)), {0, 0.45f, 0}}});
}

// Materials and food: small things held in the palm.
Mesh log_piece() { return merge({{cylinder(0.09f, 0.45f, 7, kDarkWood), {0, -0.2f, 0}}}); }
// Callers pass different seeds, 1 to 5 for the items and 100 to 106 for the campfire ring, so that
// the lumps need not share one shape.
Mesh stone_piece(Vec4 c, uint32_t seed) {
    Mesh s = sphere(0.12f, 3, 6, c);
    s.jitter(0.03f, seed);
    return s;
}
Mesh bottle(Vec4 water) {
    // A part given as a mesh alone keeps the default placement. The neck sits at 0.2, the height
    // of the body.
    return merge({{cylinder(0.06f, 0.2f, 8, water)}, {cylinder(0.025f, 0.06f, 6, Vec4(0.85f, 0.9f, 0.95f, 1)), {0, 0.2f, 0}}});
}
Mesh apple() {
    // The stem starts at 0.07, inside the sphere of radius 0.08, so no gap shows.
    return merge({{sphere(0.08f, 4, 7, Vec4(0.85f, 0.15f, 0.12f, 1))},
                  {cylinder(0.008f, 0.05f, 4, kDarkWood), {0, 0.07f, 0}}});
}
Mesh meat(Vec4 c) {
    // Quat(1, 0, 0, 0) is the identity (w comes first), written out only to reach the scale after
    // it. Stretched by 1.3, the meat spans z from -0.08 to 0.18, so the bone starting at -0.05 is
    // rooted inside it.
    return merge({{sphere(0.1f, 3, 6, c), {0, 0, 0.05f}, Quat(1, 0, 0, 0), {1, 0.7f, 1.3f}},
                  {cylinder(0.02f, 0.14f, 5, Vec4(0.95f, 0.92f, 0.85f, 1)), {0, 0, -0.05f}, rot_x(-90)}});
}
Mesh bullet() {
    return merge({{cylinder(0.02f, 0.05f, 6, Vec4(0.85f, 0.65f, 0.25f, 1))}, {cone(0.02f, 0.03f, 6, kMetal), {0, 0.05f, 0}}});
}

// Buildings stand on their origin, 3 m grid.
Mesh floor_plate() {
    std::vector<Part> p;
    // Planks 0.58 wide on a 0.6 step leave 0.02 gaps, and the row spans -1.49 to 1.49, within one
    // grid cell. Brightening the dark wood by 1.2 leaves alpha at 1.
    for (int i = 0; i < 5; ++i)
        p.push_back({box({3.0f, 0.15f, 0.58f}, i % 2 ? kPlank : kDarkWood * Vec4(1.2f, 1.2f, 1.2f, 1)), {0, 0.075f, -1.2f + 0.6f * i}});
    return merge(p);
}
Mesh wall() {
    std::vector<Part> p;
    for (int i = 0; i < 5; ++i)
        p.push_back({box({0.58f, 3.0f, 0.2f}, i % 2 ? kPlank : Vec4(0.6f, 0.44f, 0.27f, 1)), {-1.2f + 0.6f * i, 1.5f, 0}});
    // The rails are 0.26 deep against the boards' 0.2, so they stand 0.03 proud on both faces
    // instead of sharing a surface with them.
    p.push_back({box({3.1f, 0.2f, 0.26f}, kDarkWood), {0, 2.7f, 0}});
    p.push_back({box({3.1f, 0.2f, 0.26f}, kDarkWood), {0, 0.4f, 0}});
    return merge(p);
}
Mesh door() {
    // The posts leave an opening from -1.0 to 1.0 and the lintel's underside is at 2.4. The leaf,
    // 1.9 wide and reaching 2.375, fits with a narrow gap. Frame and leaf merge into one mesh, so
    // the leaf cannot turn separately.
    return merge({{box({0.5f, 3.0f, 0.24f}, kDarkWood), {-1.25f, 1.5f, 0}},
                  {box({0.5f, 3.0f, 0.24f}, kDarkWood), {1.25f, 1.5f, 0}},
                  {box({3.0f, 0.6f, 0.24f}, kDarkWood), {0, 2.7f, 0}},
                  {box({1.9f, 2.35f, 0.12f}, kPlank), {0, 1.2f, 0}},
                  {sphere(0.06f, 3, 6, kMetal), {0.7f, 1.2f, 0.1f}}});
}
Mesh stand() {  // a raised platform on four posts
    std::vector<Part> p{{box({3.0f, 0.15f, 3.0f}, kPlank), {0, 1.2f, 0}}};
    // i % 2 picks the side in x and i / 2 the side in z, so 0 to 3 visit the four corners once
    // each. The post tops at 1.2 end inside the platform, which spans 1.125 to 1.275.
    for (int i = 0; i < 4; ++i)
        p.push_back({box({0.2f, 1.2f, 0.2f}, kDarkWood), {i % 2 ? 1.3f : -1.3f, 0.6f, i / 2 ? 1.3f : -1.3f}});
    return merge(p);
}
Mesh campfire() {
    std::vector<Part> p;
    for (int i = 0; i < 7; ++i) {
        // The product is already a float before the division, so i / 7 is never an integer
        // division. Neighbouring stone centres end up about 0.39 apart on the ring of radius 0.45.
        float a = 6.2831853f * i / 7;
        p.push_back({stone_piece(kStoneGrey, 100 + i), {0.45f * std::sin(a), 0.05f, 0.45f * std::cos(a)}});
    }
    // The two logs start on different sides and lean across the centre, one towards +X and one
    // towards +Z, crossing there at a height of about 0.21.
    p.push_back({cylinder(0.06f, 0.7f, 5, kDarkWood), {-0.3f, 0.1f, 0}, rot_z(-70)});
    p.push_back({cylinder(0.06f, 0.7f, 5, kDarkWood), {0, 0.1f, -0.3f}, rot_x(70)});
    p.push_back({cone(0.25f, 0.55f, 6, Vec4(1.0f, 0.5f, 0.1f, 1)), {0, 0.1f, 0}});
    p.push_back({cone(0.14f, 0.4f, 6, Vec4(1.0f, 0.85f, 0.3f, 1)), {0, 0.12f, 0}});
    return merge(p);
}
Mesh miner() {  // a stone furnace with a chimney
    // The front layers step outwards, body to z = 0.7, dark opening to 0.73, glow to 0.745, so
    // each shows in front of the last. The chimney starts at 1.1, sunk into the body's top at 1.2.
    return merge({{box({1.6f, 1.2f, 1.4f}, kStoneGrey), {0, 0.6f, 0}},
                  {box({0.6f, 0.5f, 0.1f}, Vec4(0.15f, 0.12f, 0.1f, 1)), {0, 0.45f, 0.68f}},
                  {box({0.45f, 0.3f, 0.05f}, Vec4(1.0f, 0.45f, 0.1f, 1)), {0, 0.4f, 0.72f}},
                  {box({0.4f, 1.0f, 0.4f}, Vec4(0.45f, 0.44f, 0.42f, 1)), {0.45f, 1.6f, -0.3f}}});
}
Mesh spikes(Vec4 c) {  // a plate with spikes
    std::vector<Part> p{{box({2.4f, 0.12f, 2.4f}, kDarkWood), {0, 0.06f, 0}}};
    // Sixteen cones at -0.9, -0.3, 0.3 and 0.9 on both axes, standing on the plate's top at 0.12.
    // The outermost stay inside its half width of 1.2.
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) p.push_back({cone(0.1f, 0.45f, 4, c), {-0.9f + 0.6f * x, 0.12f, -0.9f + 0.6f * z}});
    return merge(p);
}
Mesh launcher() {  // a spring plate (launcher and pusher traps)
    // The layers stack without gaps: base up to 0.2, spring up to 0.45, then the plate from 0.45
    // to 0.55.
    return merge({{box({2.4f, 0.2f, 2.4f}, kMetal), {0, 0.1f, 0}},
                  {cylinder(0.5f, 0.25f, 8, Vec4(0.85f, 0.75f, 0.2f, 1)), {0, 0.2f, 0}},
                  {box({1.8f, 0.1f, 1.8f}, Vec4(0.8f, 0.25f, 0.2f, 1)), {0, 0.5f, 0}}});
}
Mesh bomb() {
    return merge({{cylinder(0.5f, 0.18f, 10, kMetal)},
                  {sphere(0.3f, 4, 8, Vec4(0.2f, 0.2f, 0.22f, 1)), {0, 0.25f, 0}},
                  {cylinder(0.03f, 0.2f, 5, Vec4(0.9f, 0.8f, 0.3f, 1)), {0, 0.5f, 0}}});
}
Mesh spinner(Vec4 blade) {  // an axe trap: a post with blades that spin about it
    // Everything is centred on the y axis, so turning the whole mesh about y keeps the post in
    // place while the blades sweep a circle.
    return merge({{cylinder(0.15f, 1.4f, 8, kMetal)},
                  {box({2.6f, 0.08f, 0.3f}, blade), {0, 1.2f, 0}},
                  {box({0.3f, 0.08f, 2.6f}, blade), {0, 1.2f, 0}},
                  {sphere(0.2f, 3, 6, kMetal), {0, 1.4f, 0}}});
}
Mesh tower() {
    std::vector<Part> p{{box({2.6f, 0.2f, 2.6f}, kPlank), {0, 3.6f, 0}}};
    for (int i = 0; i < 4; ++i) {
        float x = i % 2 ? 1.1f : -1.1f, z = i / 2 ? 1.1f : -1.1f;
        // Posts reach from the ground to 4.6, past the deck at 3.6, because they also carry the
        // roof, whose base is at 4.6.
        p.push_back({box({0.25f, 4.6f, 0.25f}, kDarkWood), {x, 2.3f, z}});
    }
    // The railings stand on the deck's top at 3.7 and close only the two z sides; the x sides stay
    // open.
    p.push_back({box({2.6f, 0.7f, 0.12f}, kPlank), {0, 4.05f, 1.25f}});
    p.push_back({box({2.6f, 0.7f, 0.12f}, kPlank), {0, 4.05f, -1.25f}});
    p.push_back({cone(2.0f, 1.2f, 4, Vec4(0.6f, 0.22f, 0.18f, 1)), {0, 4.6f, 0}, rot_y(45)});
    return merge(p);
}
Mesh bed() {
    // The blanket is slightly wider than the mattress and tops out at 0.525 against 0.495, so it
    // covers it rather than flickering in the same plane. The pillow lies at the -Z end, clear of
    // the blanket.
    return merge({{box({1.1f, 0.35f, 2.1f}, kDarkWood), {0, 0.175f, 0}},
                  {box({1.0f, 0.15f, 1.9f}, Vec4(0.85f, 0.85f, 0.9f, 1)), {0, 0.42f, 0.05f}},
                  {box({0.8f, 0.12f, 0.4f}, Vec4(0.95f, 0.95f, 0.98f, 1)), {0, 0.53f, -0.7f}},
                  {box({1.02f, 0.17f, 1.2f}, Vec4(0.25f, 0.4f, 0.7f, 1)), {0, 0.44f, 0.35f}}});
}

// A name and the recipe for its mesh. std::function lets plain builders and lambdas with fixed
// arguments share one table.
struct Entry {
    const char* name;
    std::function<Mesh()> build;
};

const std::vector<Entry>& entries() {
    // Built once, on first use, and never changed afterwards. The names are lookup keys, odd
    // spellings included: altering one also alters its mesh name and the public name list. To add
    // an item, add a row here.
    static const std::vector<Entry> e = {
        {"Food_Apple", apple},
        {"Item_Wood", log_piece},
        {"Item_Stone", [] { return stone_piece(kStoneGrey, 1); }},
        {"Food_Meat1", [] { return meat(Vec4(0.85f, 0.35f, 0.35f, 1)); }},
        {"Food_CookedMeat", [] { return meat(Vec4(0.55f, 0.3f, 0.15f, 1)); }},
        {"Item_IronSteel", [] { return stone_piece(Vec4(0.7f, 0.72f, 0.76f, 1), 2); }},
        {"Item_IronGold", [] { return stone_piece(Vec4(0.95f, 0.78f, 0.25f, 1), 3); }},
        {"Item_IronDimon", [] { return stone_piece(Vec4(0.4f, 0.9f, 0.95f, 1), 4); }},
        {"Item_Coal", [] { return stone_piece(Vec4(0.12f, 0.12f, 0.13f, 1), 5); }},
        {"Item_BottonWater", [] { return bottle(Vec4(0.3f, 0.6f, 0.95f, 1)); }},
        {"Item_BarrenWater", [] { return bottle(Vec4(0.8f, 0.85f, 0.9f, 1)); }},
        {"Tool_barre", bucket},
        {"Tool_Spear1", spear},
        {"Tool_Swod1", [] { return sword(0); }},
        {"Tool_Swod2", [] { return sword(1); }},
        {"Tool_Swod3", [] { return sword(2); }},
        {"Tool_Gun1", [] { return gun(0.25f); }},
        {"Tool_Gun2", [] { return gun(0.45f); }},
        {"Tool_Axe0", [] { return axe(0); }},
        {"Tool_Axe1", [] { return axe(1); }},
        {"Tool_Axe2", [] { return axe(2); }},
        {"Tool_Axe3", [] { return axe(3); }},
        {"Tool_Axe4", [] { return axe(4); }},
        {"Tool_Dig0", [] { return pick(0); }},
        {"Tool_Dig1", [] { return pick(1); }},
        {"Tool_Dig2", [] { return pick(2); }},
        {"Tool_Dig3", [] { return pick(3); }},
        {"Tool_Dig4", [] { return pick(4); }},
        {"Tool_Swod4", [] { return sword(3); }},
        {"Tool_Swod5", [] { return sword(4); }},
        {"Tool_Swod6", [] { return sword(5); }},
        {"Home_Plane", floor_plate},
        {"Home_Wall", wall},
        {"Home_Bundai", stand},
        {"Home_Camfire", campfire},
        {"Trap_Axe1", [] { return spinner(kTier[2]); }},
        {"Home_Miner", miner},
        {"Home_Trap1", [] { return spikes(kTier[2]); }},
        {"Home_Trap2", launcher},
        {"Home_TrapBome", bomb},
        {"Home_Door", door},
        {"Home_Tower1", tower},
        {"Home_Trap4", [] { return spikes(kTier[3]); }},
        {"Trap_Axe2", [] { return spinner(kTier[3]); }},
        {"Trap_Axe3", [] { return spinner(kTier[4]); }},
        {"Home_Bed1", bed},
        {"torch", torch},
        {"Bullet", bullet},
        {"Tool_delHome", hammer},
    };
    return e;
}

}  // namespace

const std::vector<std::string>& item_model_names() {
    // Copied once in table order; the returned reference stays valid until the program's static
    // objects are destroyed.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Entry& e : entries()) n.emplace_back(e.name);
        return n;
    }();
    return names;
}

// The prefix keeps item meshes apart from other names in the library: "torch" becomes
// "Item/torch". Look meshes up through this function so that both sides agree.
std::string item_mesh_name(const std::string& item_name) { return "Item/" + item_name; }

void register_item_models() {
    // Passes the builder itself, not a finished mesh, so this loop does no modelling of its own.
    for (const Entry& e : entries()) platform::render::define_mesh(item_mesh_name(e.name), e.build);
}

}  // namespace quellmir::models
