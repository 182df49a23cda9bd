// The item enumerations, the catalogue fill and the attribute lookup.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "items/TypeGame.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::scene::Object;
using platform::scene::Runtime;
using ID = TypeGame::ItemID;
using At = TypeGame::Item_Att;

namespace {

// A runtime with a catalogue asset and the item templates a test asks for, local to it.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::log::set_quiet(true);
        // Scr_GameData::In() finds the catalogue through a template of this name. Without it the
        // call returns null.
        rt.add_template("Scr_GameData", [](Object& o) { o.add<Scr_GameData>(); });
    }
    // The quiet setting is global to the process and not part of rt, so it has to be switched back
    // for the tests that follow.
    void TearDown() override { platform::log::set_quiet(false); }

    // The template name and the identifier are given separately, so a test can make them disagree,
    // as the clash test does with A_Wood.
    void item(const std::string& name, ID id) {
        rt.add_template("Item/" + name, [id](Object& o) { o.add<Item_Data>().item_ID = id; });
    }

    Runtime rt;
    // Declared after rt, so it is destroyed first and never refers to a runtime that is gone.
    Runtime::Scope scope{rt};
};

}  // namespace

TEST(TypeGame, MemberNamesAndValuesRoundTrip) {
    struct Case {
        std::string_view name;
        int32_t value;
    };
    // One row per range and the odd spellings the stored format depends on.
    const Case cases[] = {{"None", 0},         {"Food_Apple", 1},   {"Item_BarrenWater", 11},
                          {"Tool_barre", 102}, {"Tool_Axe4", 113},  {"Tool_Dig0", 115},
                          {"Tool_Swod6", 122}, {"Home_Plane", 200}, {"torch", 215},
                          {"Bullet", 216},     {"Car0", 250},       {"Tool_delHome", 999}};
    for (const Case& c : cases) {
        auto id = TypeGame::ItemID_from_name(c.name);
        ASSERT_TRUE(id.has_value()) << c.name;
        EXPECT_EQ(to_int(*id), c.value) << c.name;
        // The way back must give exactly the same spelling, odd or not: a name that changed would
        // no longer match what is already stored.
        EXPECT_EQ(TypeGame::name_of(*id), c.name);
    }
    EXPECT_EQ(TypeGame::item_ids().size(), 51u);
    std::set<std::string_view> names;
    std::set<int32_t> values;
    for (auto& m : TypeGame::item_ids()) {
        names.insert(m.name);
        values.insert(to_int(m.value));
    }
    // Sets drop duplicates, so a size of 51 for both means that no two members share a name or a
    // value.
    EXPECT_EQ(names.size(), 51u);
    EXPECT_EQ(values.size(), 51u);
}

TEST(TypeGame, TextsThatAreNoMemberNameAreRefused) {
    // The match is exact: no folding of case, no trimming of blanks or line ends, and no reading
    // of a number as a value.
    for (std::string_view bad :
         {"", "Torch", "item_wood", " Item_Wood", "Item_Wood ", "2", "Item_Wood\n", "Tool_Axe5"})
        EXPECT_FALSE(TypeGame::ItemID_from_name(bad).has_value()) << "'" << bad << "'";
    // Mostly the values right beside a range, such as 12 after Item_BarrenWater at 11, or 114
    // between Tool_Axe4 and Tool_Dig0. A check of the lowest and highest value alone would let
    // them through.
    for (int32_t gap : {12, 101, 114, 123, 199, 217, 249, 251, 998, -1})
        EXPECT_FALSE(TypeGame::ItemID_from_value(gap).has_value()) << gap;
    // A cast can produce a value that is no member. Its name is then an empty text and not a
    // failure.
    EXPECT_EQ(TypeGame::name_of(static_cast<ID>(114)), "");
}

TEST(TypeGame, OtherEnumerationsKeepTheirValues) {
    EXPECT_EQ(static_cast<int32_t>(TypeGame::Item_Att::hp), 10);
    EXPECT_EQ(static_cast<int32_t>(TypeGame::Item_Att::water), 21);
    EXPECT_EQ(static_cast<int32_t>(TypeGame::Item_Type::gun), 7);
    EXPECT_EQ(static_cast<int32_t>(TypeGame::ItemAnim::Food), 20);
    EXPECT_EQ(static_cast<int32_t>(TypeGame::ItemAnim::Car), 50);
    EXPECT_EQ(TypeGame::name_of(TypeGame::ItemAnim::ToolSpear), "ToolSpear");
    EXPECT_EQ(TypeGame::item_anims().size(), 8u);
}

TEST(Item_Data, AttributeLookupTakesTheLastOfItsName) {
    Item_Data d;
    // hp appears twice. The lookup must give the later 8, not the first 5 and not the sum of 13.
    d.item_att = {{At::hp, 5}, {At::food, 10}, {At::hp, 8}};
    struct Case {
        At name;
        int32_t expected;
    };
    // An attribute that is not listed gives 0, so a caller cannot tell it from one that is listed
    // with the value 0.
    for (Case c : {Case{At::hp, 8}, Case{At::food, 10}, Case{At::water, 0}, Case{At::none, 0}})
        EXPECT_EQ(d.getAtt(c.name), c.expected) << static_cast<int>(c.name);

    Item_Data empty;
    for (auto& m : TypeGame::item_atts()) EXPECT_EQ(empty.getAtt(m.value), 0) << m.name;
}

TEST(Item_Attribute, ConstructorsTakeNameThenValueOrLeaveBothZero) {
    Item_Attribute a(At::ston, 3), z;
    EXPECT_EQ(a.attributeName, At::ston);
    EXPECT_EQ(a.attributeValue, 3);
    EXPECT_EQ(z.attributeName, At::none);
    EXPECT_EQ(z.attributeValue, 0);
    Item_Craft c(ID::Item_Coal, 4), cz;
    EXPECT_EQ(c.CrafteName, ID::Item_Coal);
    EXPECT_EQ(c.CraftValue, 4);
    EXPECT_EQ(cz.CrafteName, ID::None);
    EXPECT_EQ(cz.CraftValue, 0);
}

TEST_F(CatalogueTest, FillMapsEveryTemplateByItsIdentifierAndRefillsCleanly) {
    item("Item_Wood", ID::Item_Wood);
    item("Tool_Axe0", ID::Tool_Axe0);
    Scr_GameData* cat = Scr_GameData::In();
    ASSERT_NE(cat, nullptr);
    // In() only loads the asset. The map stays empty until load_ini() fills it, so the order of
    // these calls matters.
    EXPECT_TRUE(cat->itemData.empty());
    cat->load_ini();
    cat->load_ini();  // a second fill clears first, so it neither fails nor duplicates
    ASSERT_EQ(cat->itemData.size(), 2u);
    for (auto& [key, ref] : cat->itemData) {
        ASSERT_TRUE(ref.get());
        EXPECT_EQ(ref->item_ID, key);
    }
    // The object carries the last part of the template path, without the leading Item/.
    EXPECT_EQ(cat->find(ID::Tool_Axe0)->object().name, "Tool_Axe0");
    EXPECT_FALSE(cat->has(ID::Tool_Axe1));  // no template: simply absent
    EXPECT_EQ(cat->find(ID::None), nullptr);
    EXPECT_EQ(cat->ids(), (std::vector<ID>{ID::Item_Wood, ID::Tool_Axe0}));
    // The same pointer as before, so what load_ini() put in stays available to later callers.
    EXPECT_EQ(Scr_GameData::In(), cat);  // loaded once and kept
}

TEST_F(CatalogueTest, SecondTemplateWithTheSameIdentifierIsRefusedAndNamed) {
    // "Item/A_Wood" sorts before "Item/Item_Wood", so it is the one returned first.
    item("A_Wood", ID::Item_Wood);
    item("Item_Wood", ID::Item_Wood);
    item("Item_Stone", ID::Item_Stone);
    platform::log::Capture cap;
    Scr_GameData* cat = Scr_GameData::In();
    cat->load_ini();
    // Three templates but two entries: the second wood is left out and does not overwrite the
    // first.
    EXPECT_EQ(cat->itemData.size(), 2u);
    EXPECT_EQ(cat->find(ID::Item_Wood)->object().name, "A_Wood");
    // The line names both paths and the one kept, so whoever added the clashing template can find
    // it.
    EXPECT_TRUE(
        cap.contains("Scr_GameData: item templates 'Item/A_Wood' and 'Item/Item_Wood' both carry item_ID "
                     "Item_Wood; kept 'Item/A_Wood'"));
    EXPECT_TRUE(cat->has(ID::Item_Stone));  // the fill goes on after the clash
}

TEST_F(CatalogueTest, TemplatesWithoutDataOrWithNoneAreSkippedWithAnError) {
    // Two different faults: this template has no Item_Data at all, while the next one has it but
    // carries None, which cannot serve as a key. Each gets its own message, and neither stops the
    // coal from being added.
    rt.add_template("Item/Bare", [](Object&) {});
    item("Nothing", ID::None);
    item("Item_Coal", ID::Item_Coal);
    platform::log::Capture cap;
    Scr_GameData* cat = Scr_GameData::In();
    cat->load_ini();
    EXPECT_EQ(cat->ids(), (std::vector<ID>{ID::Item_Coal}));
    EXPECT_TRUE(cap.contains("Scr_GameData: item template 'Item/Bare' has no Item_Data; skipped"));
    EXPECT_TRUE(cap.contains("Scr_GameData: item template 'Item/Nothing' carries item_ID None; skipped"));
}

TEST(Scr_GameDataIn, MissingOrWrongAssetYieldsNothingAndTriesAgain) {
    platform::log::set_quiet(true);
    {
        Runtime rt;
        Runtime::Scope scope(rt);
        // A failed lookup must not be remembered. The template is registered only after this call,
        // and the next call has to find it.
        EXPECT_EQ(Scr_GameData::In(), nullptr);
        rt.add_template("Scr_GameData", [](Object& o) { o.add<Scr_GameData>(); });
        EXPECT_NE(Scr_GameData::In(), nullptr);  // the next call found it
    }
    {
        Runtime rt;
        Runtime::Scope scope(rt);
        // The name is found, but the object lacks the Scr_GameData component, so the result is
        // null, as with a missing asset.
        rt.add_template("Scr_GameData", [](Object&) {});  // a resource of another kind
        EXPECT_EQ(Scr_GameData::In(), nullptr);
        // Asked a second time because the first failure must leave nothing half-loaded behind that
        // a later call would return.
        EXPECT_EQ(Scr_GameData::In(), nullptr);
    }
    platform::log::set_quiet(false);
}
