/*
 * Holds the tables that pair item enumerators with their names, and the searches over them. For
 * ItemID one table serves both directions: a save pass stores name_of() in the preferences and
 * loading turns the text back with ItemID_from_name(). An enumerator left out of its table has an
 * empty name and cannot be found by name or value, so a new one needs its entry here too.
 */
#include "items/TypeGame.h"

#include <array>

namespace quellmir {
namespace {

using ID = TypeGame::ItemID;
// #e takes the name from the enumerator's spelling: M(Bullet) gives ID::Bullet and "Bullet".
// Renaming an enumerator therefore changes the stored text, and slots saved under the old name no
// longer load.
#define M(e) \
    TypeGame::Member<ID> { ID::e, #e }
// The array's length is deduced from the list, so a new entry needs no count changed.
constexpr std::array kItemIds{
    M(None),
    M(Food_Apple),
    M(Item_Wood),
    M(Item_Stone),
    M(Food_Meat1),
    M(Food_CookedMeat),
    M(Item_IronSteel),
    M(Item_IronGold),
    M(Item_IronDimon),
    M(Item_Coal),
    M(Item_BottonWater),
    M(Item_BarrenWater),
    M(Tool_barre),
    M(Tool_Spear1),
    M(Tool_Swod1),
    M(Tool_Swod2),
    M(Tool_Swod3),
    M(Tool_Gun1),
    M(Tool_Gun2),
    M(Tool_Axe0),
    M(Tool_Axe1),
    M(Tool_Axe2),
    M(Tool_Axe3),
    M(Tool_Axe4),
    M(Tool_Dig0),
    M(Tool_Dig1),
    M(Tool_Dig2),
    M(Tool_Dig3),
    M(Tool_Dig4),
    M(Tool_Swod4),
    M(Tool_Swod5),
    M(Tool_Swod6),
    M(Home_Plane),
    M(Home_Wall),
    M(Home_Bundai),
    M(Home_Camfire),
    M(Trap_Axe1),
    M(Home_Miner),
    M(Home_Trap1),
    M(Home_Trap2),
    M(Home_TrapBome),
    M(Home_Door),
    M(Home_Tower1),
    M(Home_Trap4),
    M(Trap_Axe2),
    M(Trap_Axe3),
    M(Home_Bed1),
    M(torch),
    M(Bullet),
    M(Car0),
    M(Tool_delHome),
};
#undef M

using T = TypeGame::Item_Type;
// Defined anew for each enumeration because the expansion names the enum type; the #undef before
// it makes that possible.
#define M(e) \
    TypeGame::Member<T> { T::e, #e }
constexpr std::array kItemTypes{M(none), M(tool), M(food), M(home), M(hat), M(plant), M(swod), M(gun)};
#undef M

using A = TypeGame::Item_Att;
#define M(e) \
    TypeGame::Member<A> { A::e, #e }
constexpr std::array kItemAtts{M(none), M(atk), M(wood), M(ston), M(hp), M(food), M(water)};
#undef M

using N = TypeGame::ItemAnim;
#define M(e) \
    TypeGame::Member<N> { N::e, #e }
constexpr std::array kItemAnims{M(None), M(Gun), M(Home), M(Swod), M(ToolDig), M(ToolSpear), M(Food), M(Car)};
#undef M

// Scans from the front and returns the first match; a value without an entry gives an empty view.
template <class E, size_t K>
std::string_view find_name(const std::array<TypeGame::Member<E>, K>& table, E v) {
    for (auto& m : table)
        if (m.value == v) return m.name;
    return {};
}

}  // namespace

// The spans refer to constants that live as long as the program, so callers may keep them.
std::span<const TypeGame::Member<TypeGame::ItemID>> TypeGame::item_ids() { return kItemIds; }
std::span<const TypeGame::Member<TypeGame::Item_Type>> TypeGame::item_types() { return kItemTypes; }
std::span<const TypeGame::Member<TypeGame::Item_Att>> TypeGame::item_atts() { return kItemAtts; }
std::span<const TypeGame::Member<TypeGame::ItemAnim>> TypeGame::item_anims() { return kItemAnims; }

std::string_view TypeGame::name_of(ItemID id) { return find_name(kItemIds, id); }
std::string_view TypeGame::name_of(Item_Type t) { return find_name(kItemTypes, t); }
std::string_view TypeGame::name_of(Item_Att a) { return find_name(kItemAtts, a); }
std::string_view TypeGame::name_of(ItemAnim a) { return find_name(kItemAnims, a); }

// The match is exact, including case. "None" is in the table and yields ID::None rather than
// nullopt; load_game skips saved empty slots earlier, by their count.
std::optional<TypeGame::ItemID> TypeGame::ItemID_from_name(std::string_view name) {
    for (auto& m : kItemIds)
        if (m.name == name) return m.value;
    return std::nullopt;
}

// Searching instead of casting means a number without a table entry gives nullopt, not an
// enumerator that does not exist.
std::optional<TypeGame::ItemID> TypeGame::ItemID_from_value(int32_t value) {
    for (auto& m : kItemIds)
        if (static_cast<int32_t>(m.value) == value) return m.value;
    return std::nullopt;
}

}  // namespace quellmir
