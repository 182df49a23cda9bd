/*
 * Holds the game's item table and turns each row into a scene template. The table is built on
 * first use from small model helpers and row helpers, sorted by id, and then kept unchanged for
 * the rest of the run. Lookups and template builders therefore hold pointers and references
 * straight into it. Registration walks the table and defines one template per row under the row's
 * item path; when a template is built, its callback fills an Item_Data, assembles the coloured
 * model, adds strike or gun parts where the row asks for them, and finishes with the building
 * parts for that id.
 */
#include "content/item_catalogue.h"

#include <algorithm>

#include "content/building_parts.h"
#include "content/weapon_parts.h"
#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "platform/physics/collider.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/runtime.h"

namespace quellmir::content {
namespace {

using ID = TypeGame::ItemID;
using Ty = TypeGame::Item_Type;
using An = TypeGame::ItemAnim;
using At = TypeGame::Item_Att;
using S = PartShape;

// [SECTION] Colours
const Vec4 kWood{0.55f, 0.35f, 0.17f, 1};
// Colours are red, green, blue, alpha in 0 to 1, and each one here has alpha 1. They are shared
// across items, so changing kSteel recolours the steel ore, sword, axe, pick and trap blades
// together.
const Vec4 kDarkWood{0.36f, 0.22f, 0.10f, 1};
const Vec4 kStone{0.55f, 0.55f, 0.58f, 1};
const Vec4 kSteel{0.72f, 0.75f, 0.80f, 1};
const Vec4 kGold{0.95f, 0.78f, 0.20f, 1};
const Vec4 kDiamond{0.40f, 0.90f, 0.95f, 1};
const Vec4 kCoal{0.12f, 0.12f, 0.13f, 1};
const Vec4 kDarkSteel{0.25f, 0.25f, 0.30f, 1};
const Vec4 kCrystal{0.70f, 0.45f, 0.95f, 1};
const Vec4 kRed{0.85f, 0.12f, 0.10f, 1};
const Vec4 kLeaf{0.25f, 0.65f, 0.20f, 1};
const Vec4 kRawMeat{0.85f, 0.35f, 0.40f, 1};
const Vec4 kCooked{0.55f, 0.27f, 0.12f, 1};
const Vec4 kBone{0.93f, 0.90f, 0.82f, 1};
const Vec4 kWater{0.25f, 0.55f, 0.95f, 1};
const Vec4 kGlass{0.80f, 0.92f, 1.00f, 1};
const Vec4 kFlame{1.00f, 0.55f, 0.10f, 1};
const Vec4 kCloth{0.80f, 0.20f, 0.25f, 1};
const Vec4 kBrass{0.80f, 0.62f, 0.25f, 1};
const Vec4 kCopper{0.78f, 0.38f, 0.18f, 1};
const Vec4 kTyre{0.08f, 0.08f, 0.08f, 1};
const Vec4 kCarBody{0.90f, 0.30f, 0.10f, 1};

// Position is the centre of the part and size its full extent before rotation, so a part standing
// on the origin needs a y of half its height. Rotation is in degrees.
ModelPart part(S shape, Vec3 pos, Vec3 size, Vec4 colour, Vec3 rot = {0, 0, 0}) {
    return ModelPart{shape, pos, size, colour, rot};
}

// [SECTION] Model vocabulary: hand items are about a metre long, held at their origin.
ItemModel axe(Vec4 head) {
    // The handle is 0.7 long and centred at 0.35, so it runs from the origin up to 0.7. The head
    // is 0.18 wide and centred at x 0.09, so it reaches from the handle's axis to one side only.
    return {{part(S::Cylinder, {0, 0.35f, 0}, {0.05f, 0.7f, 0.05f}, kWood),
             part(S::Box, {0.09f, 0.64f, 0}, {0.18f, 0.14f, 0.04f}, head)}};
}
// Shares the axe's handle, but the head is centred on it and reaches 0.21 to both sides; that
// outline tells the two tools apart when their head colours match.
ItemModel pick(Vec4 head) {
    return {{part(S::Cylinder, {0, 0.35f, 0}, {0.05f, 0.7f, 0.05f}, kWood),
             part(S::Box, {0, 0.68f, 0}, {0.42f, 0.06f, 0.06f}, head)}};
}
ItemModel sword(Vec4 blade, float length) {
    return {{part(S::Cylinder, {0, 0.08f, 0}, {0.045f, 0.16f, 0.045f}, kDarkWood),
             part(S::Box, {0, 0.17f, 0}, {0.22f, 0.03f, 0.05f}, kBrass),
             part(S::Box, {0, 0.18f + length / 2, 0}, {0.07f, length, 0.015f}, blade)}};
}
ItemModel spear() {
    // The shaft ends at 1.2 and the cone, 0.2 tall and centred at 1.3, starts exactly there. A
    // change to the shaft's length has to move the cone as well.
    return {{part(S::Cylinder, {0, 0.6f, 0}, {0.04f, 1.2f, 0.04f}, kWood),
             part(S::Cone, {0, 1.3f, 0}, {0.08f, 0.2f, 0.08f}, kStone)}};
}
ItemModel gun(Vec4 body, float barrel) {
    return {
        {part(S::Box, {0, 0.1f, 0.05f}, {0.06f, 0.08f, 0.2f}, body),
         part(S::Cylinder, {0, 0.12f, 0.15f + barrel / 2}, {0.03f, barrel, 0.03f}, kDarkSteel, {90, 0, 0}),
         part(S::Box, {0, 0.02f, 0}, {0.05f, 0.12f, 0.06f}, kDarkWood)}};
}
// The sphere is flattened to 0.8 of its size in height while its centre stays at half the size.
// For size 0.22 it is 0.176 tall around y 0.11.
ItemModel lump(Vec4 colour, float size) {
    return {{part(S::Sphere, {0, size / 2, 0}, {size, size * 0.8f, size}, colour)}};
}
// The stone body is the same for each ore, so the vein colour is the only thing that distinguishes
// steel, gold and diamond.
ItemModel ore(Vec4 vein) {
    return {{part(S::Sphere, {0, 0.12f, 0}, {0.25f, 0.2f, 0.25f}, kStone),
             part(S::Sphere, {0.06f, 0.16f, 0.05f}, {0.08f, 0.08f, 0.08f}, vein),
             part(S::Sphere, {-0.05f, 0.1f, -0.06f}, {0.07f, 0.07f, 0.07f}, vein)}};
}
// All measures scale with height. At 0.25 the glass is 0.10 wide, and the liquid is 0.09 wide and
// runs from 0.0125 to 0.1875.
ItemModel bottle(Vec4 liquid, float height) {
    return {
        {part(S::Cylinder, {0, height / 2, 0}, {height * 0.4f, height, height * 0.4f}, kGlass),
         part(S::Cylinder, {0, height * 0.4f, 0}, {height * 0.36f, height * 0.7f, height * 0.36f}, liquid)}};
}
// The empty barrel tool and the barrel of water share this model; the filled one only gains a
// third part, the thin disc of water at the top.
ItemModel barrel(bool filled) {
    ItemModel m{{part(S::Cylinder, {0, 0.25f, 0}, {0.35f, 0.5f, 0.35f}, kWood),
                 part(S::Cylinder, {0, 0.25f, 0}, {0.37f, 0.04f, 0.37f}, kDarkSteel)}};
    if (filled) m.parts.push_back(part(S::Cylinder, {0, 0.49f, 0}, {0.32f, 0.02f, 0.32f}, kWater));
    return m;
}
// Buildings are placed with their origin on the ground.
ItemModel slab(Vec3 size, Vec4 colour) { return {{part(S::Box, {0, size.y / 2, 0}, size, colour)}}; }
// Each blade is a bar 2.4 long through the post, so it already sticks out on both sides and the
// bars need spreading over half a turn only. One blade sits at 0 degrees, two at 0 and 90, three
// at 0, 60 and 120. Over a full turn, two bars would lie on top of each other.
ItemModel axe_trap(Vec4 blade, int blades) {
    ItemModel m{{part(S::Box, {0, 0.1f, 0}, {3, 0.2f, 3}, kDarkWood),
                 part(S::Cylinder, {0, 1.2f, 0}, {0.2f, 2.2f, 0.2f}, kWood)}};
    // The 180.0f makes the product a float before the division, so the angle is not cut to a whole
    // number. With no blades the loop is skipped and nothing is divided by zero.
    for (int i = 0; i < blades; ++i)
        m.parts.push_back(part(S::Box, {0, 1.6f, 0}, {2.4f, 0.1f, 0.4f}, blade, {0, 180.0f * i / blades, 0}));
    return m;
}
// A model with one more part: the moving plate of a trap, which the building's parts take over.
ItemModel with(ItemModel m, ModelPart extra) {
    // The model arrives by value, so the caller's own is left alone. Appending keeps the numbers
    // of the earlier parts: a two-blade trap has a base, a post and two blades as parts 0 to 3,
    // and the extra one becomes part 4.
    m.parts.push_back(extra);
    return m;
}

// [SECTION] The table
std::vector<ItemRow> make_rows() {
    // Rows are filled by position: id, name, detail, type, anim, value, attributes, craft costs,
    // model. The fields for hit volume, gun and muzzle are left out of the braces and set by the
    // helpers below, so the choice of helper decides what a row can do.
    std::vector<ItemRow> r;
    auto add = [&](ItemRow row) { r.push_back(std::move(row)); };
    // A row added through this helper gets a "HitVolume" child in its template; the same row
    // passed to add would have the model and data but nothing to strike with.
    auto melee = [&](ItemRow row) {
        row.hit_volume = true;
        r.push_back(std::move(row));
    };
    // The muzzle sits a little past the barrel's end, clear of the shooter's own volume.
    auto firearm = [&](ItemRow row, float barrel) {
        // The barrel length must equal the one given to gun() in the same row. For the pistol,
        // 0.12 puts the barrel's end at z 0.27 and the muzzle at 0.32; for the rifle, 0.45 gives
        // 0.60 and 0.65.
        row.gun = true;
        row.muzzle = {0, 0.12f, 0.15f + barrel + 0.05f};
        r.push_back(std::move(row));
    };

    // Materials and food.
    add({ID::Food_Apple,
         "Apple",
         "Fresh from the trees. A little food and a sip of water.",
         Ty::food,
         An::Food,
         1,
         {{At::hp, 4}, {At::food, 25}, {At::water, 8}},
         {},
         {{part(S::Sphere, {0, 0.05f, 0}, {0.09f, 0.09f, 0.09f}, kRed),
           part(S::Box, {0, 0.1f, 0}, {0.01f, 0.03f, 0.01f}, kLeaf)}}});
    // The cylinder is turned 90 degrees about z, so its 0.5 length lies along x like a log on the
    // ground. The empty craft list means this row states no cost to make it.
    add({ID::Item_Wood,
         "Wood",
         "Logs from chopped trees: the base of every recipe.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         {{part(S::Cylinder, {0, 0.1f, 0}, {0.18f, 0.5f, 0.18f}, kWood, {0, 0, 90})}}});
    add({ID::Item_Stone,
         "Stone",
         "Broken rock for tools and foundations.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         lump(kStone, 0.22f)});
    add({ID::Food_Meat1,
         "Raw meat",
         "Filling but plain. Cook it at a campfire to make it worth much more.",
         Ty::food,
         An::Food,
         1,
         {{At::food, 45}},
         {},
         {{part(S::Sphere, {0, 0.06f, 0}, {0.2f, 0.1f, 0.14f}, kRawMeat),
           part(S::Cylinder, {0.12f, 0.06f, 0}, {0.03f, 0.1f, 0.03f}, kBone, {0, 0, 90})}}});
    // Built from the same shapes as raw meat, with only the meat's colour changed. One raw meat
    // worth 45 food becomes 90 food and 20 hp for two wood.
    add({ID::Food_CookedMeat,
         "Cooked meat",
         "Hot from the fire: restores health and a lot of food.",
         Ty::food,
         An::Food,
         1,
         {{At::hp, 20}, {At::food, 90}},
         {{ID::Food_Meat1, 1}, {ID::Item_Wood, 2}},
         {{part(S::Sphere, {0, 0.06f, 0}, {0.2f, 0.1f, 0.14f}, kCooked),
           part(S::Cylinder, {0.12f, 0.06f, 0}, {0.03f, 0.1f, 0.03f}, kBone, {0, 0, 90})}}});
    add({ID::Item_IronSteel,
         "Steel ore",
         "Common ore from rocks; forged into steel tools and guns.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         ore(kSteel)});
    // The odds in the description are plain words, and the row has no field for a drop rate.
    // Whoever changes how often ore drops must edit this text and the diamond's too.
    add({ID::Item_IronGold,
         "Gold ore",
         "Rare ore: about one rock strike in eleven.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         ore(kGold)});
    add({ID::Item_IronDimon,
         "Diamond ore",
         "Very rare: about one rock strike in a hundred.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         ore(kDiamond)});
    add({ID::Item_Coal,
         "Coal",
         "Fuel for the forge, found alongside stone.",
         Ty::none,
         An::None,
         1,
         {},
         {},
         lump(kCoal, 0.16f)});
    add({ID::Item_BottonWater,
         "Bottle of water",
         "Dropped by zombies. Drink it to quench your thirst.",
         Ty::food,
         An::Food,
         1,
         {{At::hp, 2}, {At::water, 45}},
         {},
         bottle(kWater, 0.25f)});
    add({ID::Item_BarrenWater,
         "Barrel of water",
         "A barrel filled at a lake: a long drink.",
         Ty::food,
         An::Food,
         1,
         {{At::hp, 5}, {At::water, 90}},
         {},
         barrel(true)});

    // Hand tools and weapons.
    melee({ID::Tool_barre,
           "Empty barrel",
           "Strike water with it to fill it. The barrel becomes the water.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::water, 1}},
           {{ID::Item_Wood, 10}},
           barrel(false)});
    // Attack 16 is below the stone sword's 20, but the model's tip is at 1.4 against the sword's
    // 0.78.
    melee({ID::Tool_Spear1,
           "Spear",
           "Long reach, quick to make.",
           Ty::swod,
           An::ToolSpear,
           1,
           {{At::atk, 16}},
           {{ID::Item_Wood, 15}, {ID::Item_Stone, 5}},
           spear()});
    melee({ID::Tool_Swod1,
           "Stone sword",
           "A heavy edge of knapped stone.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 20}},
           {{ID::Item_Wood, 10}, {ID::Item_Stone, 15}},
           sword(kStone, 0.6f)});
    // The swords climb in both attack and blade length: 20, 30, 40, 55, 70 and 90 attack with
    // blades of 0.6, 0.7, 0.75, 0.8, 0.85 and 0.9.
    melee({ID::Tool_Swod2,
           "Steel sword",
           "Forged steel.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 30}},
           {{ID::Item_Wood, 5}, {ID::Item_IronSteel, 15}, {ID::Item_Coal, 5}},
           sword(kSteel, 0.7f)});
    melee({ID::Tool_Swod3,
           "Gold sword",
           "Soft metal, sharp edge.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 40}},
           {{ID::Item_Wood, 5}, {ID::Item_IronGold, 12}, {ID::Item_Coal, 10}},
           sword(kGold, 0.75f)});
    // The barrel length is written twice, once for the model and once for the muzzle.
    firearm({ID::Tool_Gun1,
             "Pistol",
             "One shot a second while bullets last.",
             Ty::gun,
             An::Gun,
             1,
             {{At::atk, 25}},
             {{ID::Item_Wood, 10}, {ID::Item_IronSteel, 15}, {ID::Item_Coal, 10}},
             gun(kDarkSteel, 0.12f)},
            0.12f);
    // Attack 45 against the pistol's 25 is 1.8 times, which is what the description promises; keep
    // the words in step when either number changes.
    firearm({ID::Tool_Gun2,
             "Rifle",
             "Hits almost twice as hard as the pistol.",
             Ty::gun,
             An::Gun,
             1,
             {{At::atk, 45}},
             {{ID::Item_Wood, 15}, {ID::Item_IronSteel, 30}, {ID::Item_IronGold, 10}, {ID::Item_Coal, 20}},
             gun(kDarkWood, 0.45f)},
            0.45f);
    // The At::wood entry is the number the description quotes, and nothing ties the two together.
    // The five axes give 1, 2, 3, 4 and 6, so a new value has to be written in both places.
    melee({ID::Tool_Axe0,
           "Wooden axe",
           "Chops 1 wood a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 5}, {At::wood, 1}},
           {{ID::Item_Wood, 5}},
           axe(kWood)});
    melee({ID::Tool_Axe1,
           "Stone axe",
           "Chops 2 wood a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 8}, {At::wood, 2}},
           {{ID::Item_Wood, 10}, {ID::Item_Stone, 10}},
           axe(kStone)});
    melee({ID::Tool_Axe2,
           "Steel axe",
           "Chops 3 wood a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 12}, {At::wood, 3}},
           {{ID::Item_Wood, 10}, {ID::Item_IronSteel, 10}, {ID::Item_Coal, 5}},
           axe(kSteel)});
    melee({ID::Tool_Axe3,
           "Gold axe",
           "Chops 4 wood a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 16}, {At::wood, 4}},
           {{ID::Item_Wood, 15}, {ID::Item_IronGold, 10}, {ID::Item_Coal, 10}},
           axe(kGold)});
    melee({ID::Tool_Axe4,
           "Diamond axe",
           "Chops 6 wood a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 22}, {At::wood, 6}},
           {{ID::Item_Wood, 20}, {ID::Item_IronGold, 5}, {ID::Item_IronDimon, 5}, {ID::Item_Coal, 15}},
           axe(kDiamond)});
    // Picks mirror the axes with At::ston in place of At::wood and the same steps of 1, 2, 3, 4
    // and 6. Their attack is one or two points below the axe of the same tier: 4 against 5 here,
    // 20 against 22 for diamond.
    melee({ID::Tool_Dig0,
           "Wooden pick",
           "Breaks 1 stone or ore a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 4}, {At::ston, 1}},
           {{ID::Item_Wood, 8}},
           pick(kWood)});
    melee({ID::Tool_Dig1,
           "Stone pick",
           "Breaks 2 stone or ore a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 7}, {At::ston, 2}},
           {{ID::Item_Wood, 10}, {ID::Item_Stone, 15}},
           pick(kStone)});
    melee({ID::Tool_Dig2,
           "Steel pick",
           "Breaks 3 stone or ore a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 10}, {At::ston, 3}},
           {{ID::Item_Wood, 10}, {ID::Item_IronSteel, 12}, {ID::Item_Coal, 5}},
           pick(kSteel)});
    melee({ID::Tool_Dig3,
           "Gold pick",
           "Breaks 4 stone or ore a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 14}, {At::ston, 4}},
           {{ID::Item_Wood, 15}, {ID::Item_IronGold, 12}, {ID::Item_Coal, 10}},
           pick(kGold)});
    melee({ID::Tool_Dig4,
           "Diamond pick",
           "Breaks 6 stone or ore a strike.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 20}, {At::ston, 6}},
           {{ID::Item_Wood, 20}, {ID::Item_IronGold, 5}, {ID::Item_IronDimon, 6}, {ID::Item_Coal, 15}},
           pick(kDiamond)});
    // The later swords stand apart from the first three, which does no harm: the sort at the end
    // puts the rows in id order whatever their place in this list.
    melee({ID::Tool_Swod4,
           "Diamond sword",
           "A blade that cuts through anything.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 55}},
           {{ID::Item_Wood, 5}, {ID::Item_IronDimon, 8}, {ID::Item_IronGold, 5}, {ID::Item_Coal, 15}},
           sword(kDiamond, 0.8f)});
    melee({ID::Tool_Swod5,
           "Dark steel sword",
           "Steel folded with coal a hundred times.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 70}},
           {{ID::Item_IronSteel, 40}, {ID::Item_IronDimon, 10}, {ID::Item_Coal, 40}},
           sword(kDarkSteel, 0.85f)});
    melee({ID::Tool_Swod6,
           "Crystal sword",
           "The finest blade there is.",
           Ty::swod,
           An::Swod,
           1,
           {{At::atk, 90}},
           {{ID::Item_IronGold, 30}, {ID::Item_IronDimon, 20}, {ID::Item_Coal, 40}},
           sword(kCrystal, 0.9f)});

    // Structures and traps; placed with their origin on the ground.
    add({ID::Home_Plane,
         "Wooden floor",
         "A 4 m floor plate.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 150}},
         {{ID::Item_Wood, 10}},
         slab({4, 0.2f, 4}, kWood)});
    // As wide as the floor plate's 4 m side, so one wall spans one edge. It is 3 high and thin
    // along z, and slab lifts its centre to 1.5 so that its foot is at ground level.
    add({ID::Home_Wall,
         "Wooden wall",
         "Keeps zombies out for a while.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 250}},
         {{ID::Item_Wood, 20}},
         slab({4, 3, 0.25f}, kWood)});
    add({ID::Home_Bundai,
         "Stone foundation",
         "A raised stone platform, hard to break.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 400}},
         {{ID::Item_Wood, 10}, {ID::Item_Stone, 20}},
         slab({4, 0.6f, 4}, kStone)});
    // Two logs share one centre and the same 70 degree tilt; the second is also turned 90 degrees
    // about y, so they cross. The flame cone runs from 0.25 to 0.85, just above the stone base
    // that ends at 0.2.
    add({ID::Home_Camfire,
         "Campfire",
         "Cook meat here.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 80}},
         {{ID::Item_Wood, 10}, {ID::Item_Stone, 5}},
         {{part(S::Cylinder, {0, 0.1f, 0}, {1.0f, 0.2f, 1.0f}, kStone),
           part(S::Cylinder, {0, 0.25f, 0}, {0.12f, 0.8f, 0.12f}, kWood, {0, 0, 70}),
           part(S::Cylinder, {0, 0.25f, 0}, {0.12f, 0.8f, 0.12f}, kWood, {0, 90, 70}),
           part(S::Cone, {0, 0.55f, 0}, {0.4f, 0.6f, 0.4f}, kFlame)}}});
    add({ID::Trap_Axe1,
         "Axe trap",
         "A swinging blade that cuts whoever stands on it.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 100}},
         {{ID::Item_Wood, 20}, {ID::Item_Stone, 10}},
         axe_trap(kStone, 1)});
    // The block ends at 1.2, where both the dark plate and the coal-coloured cylinder begin;
    // raising the block means raising the other two by the same amount.
    add({ID::Home_Miner,
         "Mine station",
         "Forge steel, gold and diamond tools, guns and bullets here.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 300}},
         {{ID::Item_Wood, 30}, {ID::Item_Stone, 30}},
         {{part(S::Box, {0, 0.6f, 0}, {2, 1.2f, 1.5f}, kStone),
           part(S::Box, {0, 1.25f, 0}, {1.6f, 0.1f, 1}, kDarkSteel),
           part(S::Cylinder, {0.7f, 1.6f, 0.5f}, {0.3f, 0.8f, 0.3f}, kCoal)}}});
    // The spikes are 0.5 tall around y 0.3, so they start at 0.05, halfway into the 0.1 thick
    // board, and leave no gap beneath them.
    add({ID::Home_Trap1,
         "Spike trap",
         "Hidden spikes that wound what walks over them.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 80}},
         {{ID::Item_Wood, 15}, {ID::Item_Stone, 10}},
         {{part(S::Box, {0, 0.05f, 0}, {3, 0.1f, 3}, kDarkWood),
           part(S::Cone, {-0.8f, 0.3f, -0.8f}, {0.3f, 0.5f, 0.3f}, kStone),
           part(S::Cone, {0.8f, 0.3f, -0.8f}, {0.3f, 0.5f, 0.3f}, kStone),
           part(S::Cone, {-0.8f, 0.3f, 0.8f}, {0.3f, 0.5f, 0.3f}, kStone),
           part(S::Cone, {0.8f, 0.3f, 0.8f}, {0.3f, 0.5f, 0.3f}, kStone)}}});
    // The red plate rests on the base, which ends at 0.2, and is a part of its own, number 1 in
    // the model.
    add({ID::Home_Trap2,
         "Launch pad",
         "Throws whoever steps on it into the air.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 80}},
         {{ID::Item_Wood, 15}, {ID::Item_Stone, 10}},
         {{part(S::Box, {0, 0.1f, 0}, {2.5f, 0.2f, 2.5f}, kDarkWood),
           part(S::Box, {0, 0.25f, 0}, {2, 0.1f, 2}, kRed)}}});
    add({ID::Home_TrapBome,
         "Bomb trap",
         "Burns whoever comes close, and its blast hurls them away.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 120}},
         {{ID::Item_IronSteel, 10}, {ID::Item_Coal, 20}},
         {{part(S::Sphere, {0, 0.35f, 0}, {0.7f, 0.7f, 0.7f}, kCoal),
           part(S::Cylinder, {0, 0.8f, 0}, {0.06f, 0.25f, 0.06f}, kCloth),
           part(S::Box, {0, 0.35f, 0.4f}, {1.0f, 0.5f, 0.1f}, kFlame)}}});
    // The panel is 2.2 tall and centred at 1.1, so it stands on the ground. The knob's centre is
    // at z 0.1, beyond the panel's face at 0.075, so it shows on one side only.
    add({ID::Home_Door,
         "Wooden door",
         "A sturdy panel to close a gap in your walls.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 200}},
         {{ID::Item_Wood, 15}},
         {{part(S::Box, {0, 1.1f, 0}, {1.2f, 2.2f, 0.15f}, kWood),
           part(S::Sphere, {0.45f, 1.1f, 0.1f}, {0.08f, 0.08f, 0.08f}, kBrass)}}});
    // The platform sits on the 5 m shaft, from 5.0 to 5.4, and overhangs it by 0.35 on each side.
    add({ID::Home_Tower1,
         "Watch tower",
         "A tall, strong lookout.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 500}},
         {{ID::Item_Wood, 40}, {ID::Item_Stone, 20}},
         {{part(S::Box, {0, 2.5f, 0}, {2.5f, 5, 2.5f}, kWood),
           part(S::Box, {0, 5.2f, 0}, {3.2f, 0.4f, 3.2f}, kDarkWood)}}});
    // Three bars through the post look like six arms, 60 degrees apart.
    add({ID::Home_Trap4,
         "Spinner trap",
         "Spinning blades: the strongest trap you can build.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 180}},
         {{ID::Item_Wood, 20}, {ID::Item_IronSteel, 15}, {ID::Item_Coal, 5}},
         axe_trap(kSteel, 3)});
    // The ram is the appended part, number 4, placed between the base and the blades: it spans y
    // 0.8 to 1.2, while the blades turn at 1.6.
    add({ID::Trap_Axe2,
         "Double axe trap",
         "Two steel blades and a ram that knocks whoever they pass off the trap.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 150}},
         {{ID::Item_Wood, 20}, {ID::Item_IronSteel, 10}},
         with(axe_trap(kSteel, 2), part(S::Box, {0, 1.0f, 0.2f}, {0.5f, 0.4f, 0.1f}, kDarkSteel))});
    // The spring plate is 0.06 thick around y 0.23, so it lies directly on the base's top at 0.2.
    // It too is part 4, after the base, the post and two blades.
    add({ID::Trap_Axe3,
         "Golden axe trap",
         "Two golden blades over a spring plate that throws whoever steps on.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 220}},
         {{ID::Item_Wood, 20}, {ID::Item_IronGold, 10}},
         with(axe_trap(kGold, 2), part(S::Cylinder, {0, 0.23f, 0}, {2.6f, 0.06f, 2.6f}, kGold))});
    add({ID::Home_Bed1,
         "Bed",
         "A place to rest between nights.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 120}},
         {{ID::Item_Wood, 20}},
         {{part(S::Box, {0, 0.25f, 0}, {1.2f, 0.5f, 2.2f}, kWood),
           part(S::Box, {0, 0.55f, 0}, {1.1f, 0.12f, 2.1f}, kCloth)}}});
    // The pieces overlap a little to avoid gaps: the shaft ends at 1.6, the collar spans 1.575 to
    // 1.725, and the flame starts at 1.7.
    add({ID::torch,
         "Torch",
         "Plant it in the ground to light the night around it.",
         Ty::home,
         An::Home,
         1,
         {{At::hp, 40}},
         {{ID::Item_Wood, 2}, {ID::Item_Coal, 1}},
         {{part(S::Cylinder, {0, 0.8f, 0}, {0.12f, 1.6f, 0.12f}, kWood),
           part(S::Cylinder, {0, 1.65f, 0}, {0.2f, 0.15f, 0.2f}, kDarkWood),
           part(S::Cone, {0, 1.9f, 0}, {0.25f, 0.4f, 0.25f}, kFlame)}}});
    // The value of 20 is the batch that the description mentions, so two steel ore and one coal
    // pay for 20 bullets. Other rows use 1.
    add({ID::Bullet,
         "Bullets",
         "Ammunition for both guns; one craft makes 20.",
         Ty::none,
         An::None,
         20,
         {},
         {{ID::Item_IronSteel, 2}, {ID::Item_Coal, 1}},
         // Three cartridges, brass cases and copper points, so the icon reads as ammunition
         // and never as a lone brown cylinder (a log).
         {{part(S::Cylinder, {-0.016f, 0.02f, 0}, {0.012f, 0.04f, 0.012f}, kBrass),
           part(S::Cone, {-0.016f, 0.048f, 0}, {0.012f, 0.016f, 0.012f}, kCopper),
           part(S::Cylinder, {0, 0.02f, 0.006f}, {0.012f, 0.04f, 0.012f}, kBrass),
           part(S::Cone, {0, 0.048f, 0.006f}, {0.012f, 0.016f, 0.012f}, kCopper),
           part(S::Cylinder, {0.016f, 0.02f, 0}, {0.012f, 0.04f, 0.012f}, kBrass),
           part(S::Cone, {0.016f, 0.048f, 0}, {0.012f, 0.016f, 0.012f}, kCopper)}}});

    // The car: placed like a building, then spawned from its own top-level template.
    add({ID::Car0,
         "Buggy",
         "Four wheels and a loud engine.",
         Ty::home,
         An::Car,
         1,
         {{At::hp, 600}},
         {{ID::Item_Wood, 40}, {ID::Item_Stone, 20}, {ID::Item_IronSteel, 30}, {ID::Item_Coal, 10}},
         {{part(S::Box, {0, 0.8f, 0}, {1.8f, 0.6f, 3.2f}, kCarBody),
           part(S::Box, {0, 1.3f, -0.3f}, {1.6f, 0.5f, 1.4f}, kGlass),
           part(S::Cylinder, {-0.95f, 0.4f, 1.1f}, {0.8f, 0.3f, 0.8f}, kTyre, {0, 0, 90}),
           part(S::Cylinder, {0.95f, 0.4f, 1.1f}, {0.8f, 0.3f, 0.8f}, kTyre, {0, 0, 90}),
           part(S::Cylinder, {-0.95f, 0.4f, -1.1f}, {0.8f, 0.3f, 0.8f}, kTyre, {0, 0, 90}),
           part(S::Cylinder, {0.95f, 0.4f, -1.1f}, {0.8f, 0.3f, 0.8f}, kTyre, {0, 0, 90})}}});

    // Attack 150 is the highest in the table, well above the crystal sword's 90. The row has no
    // wood or ston entry, unlike the axes and picks.
    melee({ID::Tool_delHome,
           "Demolition hammer",
           "Knocks down buildings in a few blows.",
           Ty::tool,
           An::ToolDig,
           1,
           {{At::atk, 150}},
           {{ID::Item_IronSteel, 20}, {ID::Item_Wood, 10}},
           {{part(S::Cylinder, {0, 0.4f, 0}, {0.06f, 0.8f, 0.06f}, kWood),
             part(S::Box, {0, 0.8f, 0}, {0.35f, 0.16f, 0.16f}, kDarkSteel)}}});

    // Gives callers of item_rows() a fixed order by the id's number, independent of the listing
    // above. std::sort does not keep equal elements in order, so two rows with one id would end up
    // in an unspecified order; keep ids unique.
    std::sort(r.begin(), r.end(),
              [](const ItemRow& a, const ItemRow& b) { return to_int(a.id) < to_int(b.id); });
    return r;
}

// The function-local static is built once, on the first call, and C++ guards that step against
// concurrent callers. Nothing changes the vector afterwards, which is what keeps the span, the row
// pointers and the captured references below valid.
const std::vector<ItemRow>& rows() {
    static const std::vector<ItemRow> table = make_rows();
    return table;
}

}  // namespace

// The span only views the static table, so callers may keep it but do not own the rows.
std::span<const ItemRow> item_rows() { return rows(); }

// A plain scan that does not depend on the sort. An id without a row gives nullptr, so callers
// must check; the pointer otherwise stays valid for as long as the table does.
const ItemRow* find_item_row(TypeGame::ItemID id) {
    for (auto& row : rows())
        if (row.id == id) return &row;
    return nullptr;
}

// The one place that forms an item's path. Registration uses it as the template name and Item_Data
// gets it as the sprite name, so both change together.
std::string item_path(TypeGame::ItemID id) { return "Item/" + std::string(TypeGame::name_of(id)); }

namespace {
// Keeps the table's own shape enum apart from the renderer's. A new PartShape needs a case here,
// or its parts are drawn as boxes.
platform::render::MeshRecipe::Shape to_render_shape(PartShape s) {
    using R = platform::render::MeshRecipe::Shape;
    // There is no default case, so compilers that check enum switches can warn about a shape left
    // out. The return after the switch covers values outside the enum.
    switch (s) {
        case PartShape::Box: return R::Box;
        case PartShape::Cylinder: return R::Cylinder;
        case PartShape::Sphere: return R::Sphere;
        case PartShape::Cone: return R::Cone;
    }
    return R::Box;
}
}  // namespace

// Called from the template callback with a fresh root. The order of creation matters, because
// children are found by position: the model comes first, then the hit volume if there is one.
void build_item_template(platform::scene::Object& root, const ItemRow& row) {
    auto& rt = root.runtime();
    auto& data = root.add<Item_Data>();
    data.item_ID = row.id;
    data.item_Type = row.type;
    data.item_Anim = row.anim;
    data.item_name = row.name;
    data.item_detail = row.detail;
    data.item_value = row.value;
    data.item_att = row.att;
    data.item_craft = row.craft;
    data.item_spr = item_path(row.id);

    // The model is the first child, so a placed car's inner model is child 0 of child 0.
    auto& model = rt.create("Model", &root);
    // Parts are named by their index in the row, "Part0" upwards, so inserting a part in the
    // middle of a model renames all that follow it. Append instead when a name or position is
    // relied on.
    for (size_t i = 0; i < row.model.parts.size(); ++i) {
        const ModelPart& p = row.model.parts[i];
        auto& o = rt.create("Part" + std::to_string(i), &model);
        o.set_local_position(p.position);
        o.set_local_rotation(euler_deg(p.rotation_deg));
        // The mesh is a unit shape, so the local scale is the part's size directly. Scale applies
        // before rotation, which is why a turned cylinder still gives its length as y.
        o.set_local_scale(p.size);
        platform::render::add_mesh(o, platform::render::unit_part(to_render_shape(p.shape)), p.colour);
    }
    // Points at the "Model" holder and not the root, so the hit volume stays outside what this
    // field covers.
    data.item_model = &model;

    if (row.hit_volume) {
        // What the tool strikes: a trigger over the reach of a blow, tagged for the players it hits.
        auto& hit = rt.create("HitVolume", &root);
        hit.set_tag("Tool");
        add_tool_parts(hit);
    }
    // The muzzle is given in the same coordinates as the model's parts, since the model holder is
    // created under the root with no offset of its own.
    if (row.gun) add_gun_parts(root, row.muzzle);
}

void define_item_templates() {
    using platform::scene::Object;
    platform::scene::define_template("Scr_GameData", [](Object& root) {
        auto& asset = root.add<Scr_GameData>();
        asset.version = "1.1";
    });
    // The loop variable must stay a reference. The callback keeps that reference and may run long
    // after this function returns, which works only because it points into the static table; a
    // copy made per iteration would be gone by then.
    for (const ItemRow& row : rows())
        platform::scene::define_template(item_path(row.id),
                                         [&row](Object& root) {
                                             build_item_template(root, row);
                                             // Runs for each row, not just for structures, and
                                             // passes only the id. It comes after the item's own
                                             // parts so that the finished model is there to be
                                             // used.
                                             add_building_parts(root, row.id);
                                         });
}

}  // namespace quellmir::content
