#pragma once
// The game's four item enumerations. Values travel as animation parameters and member names
// are what the preference store holds, so neither may change once released: add members, never
// rename or renumber them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellmir {

class TypeGame {
public:
    enum class ItemID : int32_t {
        None = 0,
        Food_Apple = 1,
        Item_Wood = 2,
        Item_Stone = 3,
        Food_Meat1 = 4,
        Food_CookedMeat = 5,
        Item_IronSteel = 6,
        Item_IronGold = 7,
        Item_IronDimon = 8,
        Item_Coal = 9,
        Item_BottonWater = 10,
        Item_BarrenWater = 11,
        Tool_barre = 102,
        Tool_Spear1 = 103,
        Tool_Swod1 = 104,
        Tool_Swod2 = 105,
        Tool_Swod3 = 106,
        Tool_Gun1 = 107,
        Tool_Gun2 = 108,
        Tool_Axe0 = 109,
        Tool_Axe1 = 110,
        Tool_Axe2 = 111,
        Tool_Axe3 = 112,
        Tool_Axe4 = 113,
        Tool_Dig0 = 115,
        Tool_Dig1 = 116,
        Tool_Dig2 = 117,
        Tool_Dig3 = 118,
        Tool_Dig4 = 119,
        Tool_Swod4 = 120,
        Tool_Swod5 = 121,
        Tool_Swod6 = 122,
        Home_Plane = 200,
        Home_Wall = 201,
        Home_Bundai = 202,
        Home_Camfire = 203,
        Trap_Axe1 = 204,
        Home_Miner = 205,
        Home_Trap1 = 206,
        Home_Trap2 = 207,
        Home_TrapBome = 208,
        Home_Door = 209,
        Home_Tower1 = 210,
        Home_Trap4 = 211,
        Trap_Axe2 = 212,
        Trap_Axe3 = 213,
        Home_Bed1 = 214,
        torch = 215,
        Bullet = 216,
        Car0 = 250,
        Tool_delHome = 999,
    };

    enum class Item_Type : int32_t {
        none = 0,
        tool = 1,
        food = 2,
        home = 3,
        hat = 4,
        plant = 5,
        swod = 6,
        gun = 7
    };

    enum class Item_Att : int32_t { none = 0, atk = 1, wood = 2, ston = 3, hp = 10, food = 20, water = 21 };

    // Declaration order matters to nobody but readers; the values select authored animations.
    enum class ItemAnim : int32_t {
        None = 0,
        Gun = 1,
        Home = 10,
        Swod = 21,
        ToolDig = 22,
        ToolSpear = 23,
        Food = 20,
        Car = 50
    };

    template <class E>
    struct Member {
        E value;
        std::string_view name;
    };

    // Every member in declaration order, None first.
    static std::span<const Member<ItemID>> item_ids();
    static std::span<const Member<Item_Type>> item_types();
    static std::span<const Member<Item_Att>> item_atts();
    static std::span<const Member<ItemAnim>> item_anims();

    // The member name exactly as declared ("Item_Wood", "torch"); empty for a value that is
    // no member.
    static std::string_view name_of(ItemID id);
    static std::string_view name_of(Item_Type t);
    static std::string_view name_of(Item_Att a);
    static std::string_view name_of(ItemAnim a);

    // The member with exactly this name (case-sensitive, no trimming); none for anything else,
    // which is how a damaged stored inventory is recognised.
    static std::optional<ItemID> ItemID_from_name(std::string_view name);
    // The member with this value; none for the gaps between the identifier ranges.
    static std::optional<ItemID> ItemID_from_value(int32_t value);
};

constexpr int32_t to_int(TypeGame::ItemID id) { return static_cast<int32_t>(id); }

}  // namespace quellmir
