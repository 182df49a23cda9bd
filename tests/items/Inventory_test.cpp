// The inventory: store operations, pickup notices, persistence and the save pass.
#include <gtest/gtest.h>

#include <limits>

#include "inventory_fixture.h"
#include "items/Item_Data.h"

using namespace quellmir;
using quellmir::testing::InventoryFixture;
using ID = TypeGame::ItemID;

namespace {

struct Content {
    ID id;
    int32_t count;
};

void expect_slots(const Inventory& inv, std::initializer_list<Content> want) {
    size_t i = 0;
    for (const Content& c : want) {
        EXPECT_EQ(inv.slotScreipt[i].itemID, c.id) << "slot " << i;
        EXPECT_EQ(inv.slotScreipt[i].itemValue, c.count) << "slot " << i;
        ++i;
    }
    for (; i < inv.slotScreipt.size(); ++i) EXPECT_TRUE(inv.slotScreipt[i].empty()) << "slot " << i;
}

using StoreTest = InventoryFixture;

}  // namespace

// [SECTION] Creation and store operations

TEST_F(StoreTest, CreationFillsTheCatalogueAndMakesSixtyEmptySlots) {
    Inventory& inv = make_inventory();
    EXPECT_EQ(Inventory::In(), &inv);
    ASSERT_NE(Scr_GameData::In(), nullptr);
    EXPECT_EQ(Scr_GameData::In()->itemData.size(), 50u);
    ASSERT_EQ(inv.slotScreipt.size(), 60u);
    expect_slots(inv, {});
}

TEST_F(StoreTest, AdditionsStackAndShowANoticeOnlyWhenJoiningAStack) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 3);
    expect_slots(inv, {{ID::Item_Wood, 3}});
    EXPECT_EQ(notices(), 0u);
    inv.addItem(ID::Item_Wood, 2);
    expect_slots(inv, {{ID::Item_Wood, 5}});
    EXPECT_EQ(notices(), 1u);
}

TEST_F(StoreTest, NewItemsTakeTheLowestFreeSlot) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 1);
    inv.addItem(ID::Item_Stone, 1);
    inv.addItem(ID::Item_Coal, 1);
    inv.delItem(ID::Item_Stone, 1);
    inv.addItem(ID::Tool_Axe1, 1);
    expect_slots(inv, {{ID::Item_Wood, 1}, {ID::Tool_Axe1, 1}, {ID::Item_Coal, 1}});
}

TEST_F(StoreTest, AFullRowDropsNewItemsButStillStacks) {
    // Sixty different items need more templates than the game has: add test-only ones.
    for (int32_t v = 300; v < 320; ++v)
        rt.add_template("Item/Extra" + std::to_string(v), [v](platform::scene::Object& o) {
            o.add<Item_Data>().item_ID = static_cast<ID>(v);
        });
    Inventory& inv = make_inventory();
    std::vector<ID> ids = Scr_GameData::In()->ids();
    ASSERT_GE(ids.size(), 61u);
    for (size_t i = 0; i < 60; ++i) inv.addItem(ids[i], 1);
    std::vector<Slot_Item> before = inv.slotScreipt;
    inv.addItem(ids[60], 7);
    EXPECT_EQ(inv.slotScreipt, before);
    EXPECT_EQ(inv.getValueItem(ids[60]), 0);
    inv.addItem(ids[10], 4);
    EXPECT_EQ(inv.slotScreipt[10].itemValue, 5);
    EXPECT_EQ(inv.slotScreipt.size(), 60u);
}

TEST_F(StoreTest, RemovalsEmptyTheSlotAtZeroOrBeyond) {
    struct Case {
        const char* name;
        ID id;
        int32_t held, removed, left;
    };
    const Case cases[] = {
        {"last bullet", ID::Bullet, 1, 1, 0},
        {"more apples than held", ID::Food_Apple, 4, 10, 0},
        {"part of a stack", ID::Item_Stone, 9, 4, 5},
        {"negative removal adds", ID::Item_Coal, 2, -3, 5},
    };
    for (const Case& c : cases) {
        Inventory& inv = make_inventory();
        inv.addItem(ID::Item_Wood, 1);
        inv.addItem(c.id, c.held);
        inv.delItem(c.id, c.removed);
        EXPECT_EQ(inv.getValueItem(c.id), c.left) << c.name;
        EXPECT_EQ(inv.slotScreipt[1].empty(), c.left == 0) << c.name;
        if (c.left == 0) {
            EXPECT_EQ(inv.slotScreipt[1].itemValue, 0) << c.name;
        }
        EXPECT_EQ(inv.getValueItem(ID::Item_Wood), 1) << c.name;
    }
}

TEST_F(StoreTest, RemovingOrCountingWhatIsNotHeldChangesNothing) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 2);
    inv.delItem(ID::Tool_Gun2, 1);
    inv.delItem(ID::None, 1);  // empty slots are not a stack of None
    expect_slots(inv, {{ID::Item_Wood, 2}});
    EXPECT_EQ(inv.getValueItem(ID::Tool_Gun2), 0);
}

TEST_F(StoreTest, IdentifiersWithoutTemplateAreIgnored) {
    Inventory& inv = make_inventory();
    inv.addItem(static_cast<ID>(114), 3);
    inv.addItem(ID::None, 3);
    expect_slots(inv, {});
}

TEST_F(StoreTest, CountsAreUnvalidatedButNeverOverflow) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 0);  // stored as given; the slot view clears it
    inv.addItem(ID::Item_Stone, 1500);
    inv.addItem(ID::Item_Stone, 1500);
    inv.addItem(ID::Item_Coal, std::numeric_limits<int32_t>::max());
    inv.addItem(ID::Item_Coal, 5);
    expect_slots(inv, {{ID::Item_Wood, 0}, {ID::Item_Stone, 3000}, {ID::Item_Coal, std::numeric_limits<int32_t>::max()}});
}

TEST_F(StoreTest, GetItemFallsBackToWoodWithAnErrorLine) {
    Inventory& inv = make_inventory();
    platform::log::Capture cap;
    Item_Data* axe = inv.getItem(ID::Tool_Axe0);
    ASSERT_NE(axe, nullptr);
    EXPECT_EQ(axe->item_ID, ID::Tool_Axe0);
    EXPECT_EQ(cap.count("Error! ไม่มีItem"), 0u);
    for (ID missing : {ID::None, static_cast<ID>(114)}) {
        Item_Data* d = inv.getItem(missing);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->item_ID, ID::Item_Wood);
    }
    EXPECT_EQ(cap.count("Error! ไม่มีItem"), 2u);
}

TEST_F(StoreTest, NoticesStackNewestFirstAndGoAfterFiveSeconds) {
    Inventory& inv = make_inventory();
    platform::scene::Object* original = inv.Panel_LogItem.get();
    inv.logItem(ID::Item_Wood, 2);
    run_for(1.0);
    inv.logItem(ID::Item_Stone, 3);
    ASSERT_EQ(notice_list->child_count(), 3u);
    EXPECT_EQ(notice_list->child(2), original);  // pushed down, still hidden
    EXPECT_FALSE(original->active_self());
    EXPECT_EQ(notices(), 2u);
    run_for(4.1);  // the first is 5.1 s old
    EXPECT_EQ(notices(), 1u);
    run_for(1.0);
    EXPECT_EQ(notices(), 0u);
    EXPECT_EQ(notice_list->child(0), original);
}
