// The authored item content: complete, consistent, and with the progression the game relies on.
#include <gtest/gtest.h>

#include <set>

#include "content/item_catalogue.h"
#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "platform/physics/collider.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::scene::Runtime;
using ID = TypeGame::ItemID;
using At = TypeGame::Item_Att;
using Ty = TypeGame::Item_Type;

namespace {

// Fills the real item catalogue in a runtime of its own and checks it as data, so a mistake in an
// authored item fails here by name. SetUp registers the templates first, then fetches the
// catalogue and lets it load them. The tests walk the catalogue's ids or fixed lists and read
// items through at() and recipes through uses_any(). Together they cover completeness, recipes,
// attributes by kind, the climb between tool tiers and the child objects that other code looks up
// by position or name.
class ItemContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        content::define_item_templates();
        // The capture starts after the templates are registered, so the count covers only what is
        // logged while the catalogue is fetched and filled.
        platform::log::Capture cap;
        cat = Scr_GameData::In();
        ASSERT_NE(cat, nullptr);
        cat->load_ini();
        fill_errors = cap.lines().size();
    }
    // An unknown id records a failure but does not stop the test: the caller gets a shared default
    // item instead of a null dereference, so later failures for the same id may only be echoes of
    // the first.
    const Item_Data& at(ID id) {
        const Item_Data* d = cat->find(id);
        EXPECT_NE(d, nullptr) << TypeGame::name_of(id);
        static Item_Data none;
        return d ? *d : none;
    }
    // One match is enough, and only direct ingredients count: a recipe that needs a tool which
    // itself needs ore gives false unless ore is listed too.
    bool uses_any(ID id, std::initializer_list<ID> of) {
        for (auto& c : at(id).item_craft)
            for (ID o : of)
                if (c.CrafteName == o) return true;
        return false;
    }

    // Members are built in this order and destroyed in reverse, so the runtime exists before the
    // scope that refers to it and outlives it.
    Runtime rt;
    Runtime::Scope scope{rt};
    Scr_GameData* cat = nullptr;
    size_t fill_errors = 0;
};

}  // namespace

TEST_F(ItemContentTest, EveryIdentifierButNoneHasExactlyOneTemplate) {
    EXPECT_EQ(fill_errors, 0u);
    for (auto& m : TypeGame::item_ids()) {
        // Checks both directions at once: None must be absent and every other identifier present.
        EXPECT_EQ(cat->has(m.value), m.value != ID::None) << m.name;
        if (const Item_Data* d = cat->find(m.value)) {
            EXPECT_EQ(d->object().name, m.name);
            EXPECT_FALSE(d->item_name.empty()) << m.name;
            EXPECT_GE(d->item_value, 1) << m.name;
            EXPECT_FALSE(d->item_spr.empty()) << m.name;
            // Fatal, because the next two lines dereference this child; a failure ends the whole
            // test, not just this item's turn.
            ASSERT_NE(d->object().child(0), nullptr) << m.name;
            EXPECT_EQ(d->object().child(0)->name, "Model");
            EXPECT_GT(d->object().child(0)->child_count(), 0u) << m.name;
        }
    }
}

TEST_F(ItemContentTest, EveryIngredientIsACatalogueItemWithAPositiveCount) {
    for (ID id : cat->ids())
        for (auto& c : at(id).item_craft) {
            EXPECT_TRUE(cat->has(c.CrafteName)) << TypeGame::name_of(id);
            EXPECT_GT(c.CraftValue, 0) << TypeGame::name_of(id);
            EXPECT_NE(c.CrafteName, id) << "a recipe that needs its own product";
        }
}

TEST_F(ItemContentTest, ItemsThatOtherPartsGrantOrOfferHaveTemplates) {
    // Crafting categories, the starter kit, the load and reward bonuses and gathering yields.
    const ID wanted[] = {
        ID::Tool_barre,      ID::Tool_Axe0,      ID::Tool_Axe1,       ID::Tool_Axe2,   ID::Tool_Axe3,
        ID::Tool_Axe4,       ID::Tool_Dig0,      ID::Tool_Dig1,       ID::Tool_Dig2,   ID::Tool_Dig3,
        ID::Tool_Dig4,       ID::Tool_Spear1,    ID::Tool_Swod1,      ID::Home_Plane,  ID::Home_Wall,
        ID::Home_Bundai,     ID::Home_Camfire,   ID::Home_Miner,      ID::Home_Tower1, ID::Home_Trap4,
        ID::Trap_Axe1,       ID::Home_Trap1,     ID::Home_Trap2,      ID::Trap_Axe2,   ID::Home_Bed1,
        ID::torch,           ID::Car0,           ID::Food_CookedMeat, ID::Tool_Gun1,   ID::Tool_Gun2,
        ID::Bullet,          ID::Food_Apple,     ID::Item_Wood,       ID::Item_Stone,  ID::Item_IronSteel,
        ID::Item_IronGold,   ID::Item_IronDimon, ID::Item_Coal,       ID::Food_Meat1,  ID::Item_BottonWater,
        ID::Item_BarrenWater};
    for (ID id : wanted) EXPECT_TRUE(cat->has(id)) << TypeGame::name_of(id);
}

TEST_F(ItemContentTest, AttributesFitTheirKind) {
    for (ID id : cat->ids()) {
        const Item_Data& d = at(id);
        auto n = TypeGame::name_of(id);
        if (d.item_Type == Ty::food) {
            // The sum lets a food serve a single vital: hp 0, food 0 and a positive water value
            // pass, while three zeros fail.
            EXPECT_GT(d.getAtt(At::hp) + d.getAtt(At::food) + d.getAtt(At::water), 0) << n;
        }
        if (d.item_Type == Ty::home) {
            EXPECT_GT(d.getAtt(At::hp), 0) << n;
        }
        if (d.item_Type == Ty::gun || d.item_Type == Ty::swod) {
            EXPECT_GT(d.getAtt(At::atk), 0) << n;
        }
        // With no zero authored, a 0 from getAtt means the item lacks the attribute, which the
        // tier test uses to tell axes from picks.
        for (auto& a : d.item_att) EXPECT_GT(a.attributeValue, 0) << n << ": no attribute is authored as 0";
    }
    EXPECT_GT(at(ID::Food_CookedMeat).getAtt(At::food), at(ID::Food_Meat1).getAtt(At::food));
    EXPECT_GT(at(ID::Food_CookedMeat).getAtt(At::hp), at(ID::Food_Meat1).getAtt(At::hp));
    EXPECT_GT(at(ID::Item_BarrenWater).getAtt(At::water), at(ID::Item_BottonWater).getAtt(At::water));
    EXPECT_GT(at(ID::Tool_barre).getAtt(At::water), 0);
    EXPECT_EQ(at(ID::Car0).item_Type, Ty::home);  // placed from the hand like a building
    EXPECT_GT(at(ID::Bullet).item_value, 1);
}

TEST_F(ItemContentTest, ToolTiersClimbInYieldAndInWhatTheyCost) {
    const ID axes[] = {ID::Tool_Axe0, ID::Tool_Axe1, ID::Tool_Axe2, ID::Tool_Axe3, ID::Tool_Axe4};
    const ID picks[] = {ID::Tool_Dig0, ID::Tool_Dig1, ID::Tool_Dig2, ID::Tool_Dig3, ID::Tool_Dig4};
    const ID swords[] = {ID::Tool_Swod1, ID::Tool_Swod2, ID::Tool_Swod3,
                         ID::Tool_Swod4, ID::Tool_Swod5, ID::Tool_Swod6};
    // Each tier is compared with the one before it, so five tiers need four strict comparisons and
    // equal yields fail. The printed index is the higher tier of the pair: 3 means tier 3 does not
    // beat tier 2.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_GT(at(axes[i]).getAtt(At::wood), at(axes[i - 1]).getAtt(At::wood)) << i;
        EXPECT_GT(at(picks[i]).getAtt(At::ston), at(picks[i - 1]).getAtt(At::ston)) << i;
    }
    for (size_t i = 1; i < 6; ++i)
        EXPECT_GT(at(swords[i]).getAtt(At::atk), at(swords[i - 1]).getAtt(At::atk)) << i;
    EXPECT_GT(at(ID::Tool_Gun2).getAtt(At::atk), at(ID::Tool_Gun1).getAtt(At::atk));
    // Even the lowest axe gives no stone and the lowest pick no wood, so neither tool can stand in
    // for the other.
    EXPECT_EQ(at(ID::Tool_Axe0).getAtt(At::ston), 0);
    EXPECT_EQ(at(ID::Tool_Dig0).getAtt(At::wood), 0);

    // The first tiers come from wood and stone; what the miner offers needs ore or coal.
    const std::initializer_list<ID> forged = {ID::Item_IronSteel, ID::Item_IronGold, ID::Item_IronDimon,
                                              ID::Item_Coal};
    for (ID id : {ID::Tool_Axe0, ID::Tool_Axe1, ID::Tool_Dig0, ID::Tool_Dig1, ID::Tool_Swod1, ID::Tool_Spear1,
                  ID::Home_Plane, ID::Home_Wall, ID::Home_Camfire, ID::Home_Miner})
        EXPECT_FALSE(uses_any(id, forged)) << TypeGame::name_of(id);
    // Any one of the four forged materials satisfies this, so the loop alone does not say which
    // one a tier needs.
    for (ID id : {ID::Tool_Axe2, ID::Tool_Axe3, ID::Tool_Axe4, ID::Tool_Dig2, ID::Tool_Dig3, ID::Tool_Dig4,
                  ID::Tool_Gun1, ID::Tool_Gun2, ID::Bullet})
        EXPECT_TRUE(uses_any(id, forged)) << TypeGame::name_of(id);
    // Pins the particular material for the upper tiers: a Tool_Axe4 made with coal alone would
    // pass the loop above and fail here.
    EXPECT_TRUE(uses_any(ID::Tool_Axe4, {ID::Item_IronDimon}));
    EXPECT_TRUE(uses_any(ID::Tool_Dig4, {ID::Item_IronDimon}));
    EXPECT_TRUE(uses_any(ID::Tool_Axe3, {ID::Item_IronGold}));
}

TEST_F(ItemContentTest, MeleeToolsCarryAHitVolumeAndTheCarItsInnerModel) {
    for (ID id : cat->ids()) {
        const Item_Data& d = at(id);
        bool melee = (d.item_Type == Ty::tool || d.item_Type == Ty::swod);
        auto* hit = d.object().find_child("HitVolume");
        // An equality, so it fails both for a tool or sword without the volume and for any other
        // kind of item that has one.
        EXPECT_EQ(hit != nullptr, melee) << TypeGame::name_of(id);
        if (hit) {
            EXPECT_EQ(hit->tag(), "Tool");
            auto* volume = hit->get<platform::physics::BoxCollider>();
            ASSERT_NE(volume, nullptr) << TypeGame::name_of(id);
            // A trigger reports overlaps without pushing, so a swing can register a hit without
            // shoving what it touches.
            EXPECT_TRUE(volume->is_trigger);
        }
    }
    // Placing the car reads the position of the preview's first child's first child.
    ASSERT_NE(at(ID::Car0).object().child(0), nullptr);
    EXPECT_NE(at(ID::Car0).object().child(0)->child(0), nullptr);
}
