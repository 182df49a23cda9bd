// The inventory: store operations, pickup notices, persistence and the save pass.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "content/inventory_ui.h"
#include "inventory_fixture.h"
#include "items/Item_Data.h"
#include "items/score_link.h"
#include "platform/prefs/file_backend.h"
#include "platform/ui/build.h"

using namespace quellmir;
using quellmir::testing::InventoryFixture;
using ID = TypeGame::ItemID;

namespace {

// What one slot should hold. Lists of these are matched by position, so the first entry stands for
// slot 0.
struct Content {
    ID id;
    int32_t count;
};

// Checks the whole row, not just the listed part: the entries of want must match from slot 0 on,
// and each slot after them must be empty. An empty list therefore asserts an empty inventory. The
// list must not be longer than the row, because the slot index is not checked.
void expect_slots(const Inventory& inv, std::initializer_list<Content> want) {
    size_t i = 0;
    for (const Content& c : want) {
        EXPECT_EQ(inv.slotScreipt[i].itemID, c.id) << "slot " << i;
        EXPECT_EQ(inv.slotScreipt[i].itemValue, c.count) << "slot " << i;
        ++i;
    }
    // Goes on from where the first loop left i, so a stray item in a later slot fails the test
    // too.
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
    // The first wood opened a new slot, and that gives no notice; only the next call, which joins
    // the stack, does.
    EXPECT_EQ(notices(), 0u);
    inv.addItem(ID::Item_Wood, 2);
    expect_slots(inv, {{ID::Item_Wood, 5}});
    ASSERT_EQ(notices(), 1u);
    // In a notice, child 0 is the icon and child 1 the text. The text gives the amount just added,
    // 2, and not the new total of 5.
    EXPECT_EQ(notice_list->child(0)->child(1)->get<platform::ui::Text>()->text, "2x");
    EXPECT_EQ(notice_list->child(0)->child(0)->get<platform::ui::Image>()->sprite, "Item/Item_Wood");
}

TEST_F(StoreTest, NewItemsTakeTheLowestFreeSlot) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 1);
    inv.addItem(ID::Item_Stone, 1);
    inv.addItem(ID::Item_Coal, 1);
    // Leaves a hole in slot 1 between wood and coal. The axe must go there and not into slot 3,
    // and coal must not move up.
    inv.delItem(ID::Item_Stone, 1);
    inv.addItem(ID::Tool_Axe1, 1);
    expect_slots(inv, {{ID::Item_Wood, 1}, {ID::Tool_Axe1, 1}, {ID::Item_Coal, 1}});
}

TEST_F(StoreTest, AFullRowDropsNewItemsButStillStacks) {
    // Sixty different items need more templates than the game has: add test-only ones.
    for (int32_t v = 300; v < 320; ++v)
        rt.add_template("Item/Extra" + std::to_string(v),
                        [v](platform::scene::Object& o) { o.add<Item_Data>().item_ID = static_cast<ID>(v); });
    // Has to come after the extra templates are registered, because creating the inventory is what
    // fills the catalogue; templates added later would not be among its ids.
    Inventory& inv = make_inventory();
    std::vector<ID> ids = Scr_GameData::In()->ids();
    // Sixty items to fill the row and one more that finds no room. The 50 regular items and the 20
    // extra ones give 70.
    ASSERT_GE(ids.size(), 61u);
    // Each id is new, so it takes the lowest free slot and ids[i] ends up in slot i. The checks on
    // slot 10 below depend on this.
    for (size_t i = 0; i < 60; ++i) inv.addItem(ids[i], 1);
    std::vector<Slot_Item> before = inv.slotScreipt;
    inv.addItem(ids[60], 7);
    // Compares the full row, so the refused item may neither replace another one nor change a
    // count.
    EXPECT_EQ(inv.slotScreipt, before);
    EXPECT_EQ(inv.getValueItem(ids[60]), 0);
    // A full row refuses only what needs a new slot. This item already has slot 10, so its count
    // goes from 1 to 5.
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
    // Taking 10 from 4 apples empties the slot instead of leaving -6, and no error is expected. A
    // negative amount is not refused either: 2 - (-3) makes 5.
    const Case cases[] = {
        {"last bullet", ID::Bullet, 1, 1, 0},
        {"more apples than held", ID::Food_Apple, 4, 10, 0},
        {"part of a stack", ID::Item_Stone, 9, 4, 5},
        {"negative removal adds", ID::Item_Coal, 2, -3, 5},
    };
    for (const Case& c : cases) {
        Inventory& inv = make_inventory();
        // Wood takes slot 0, which puts the item under test in slot 1, where the checks look. It
        // also shows that a removal leaves its neighbour alone.
        inv.addItem(ID::Item_Wood, 1);
        inv.addItem(c.id, c.held);
        inv.delItem(c.id, c.removed);
        EXPECT_EQ(inv.getValueItem(c.id), c.left) << c.name;
        EXPECT_EQ(inv.slotScreipt[1].empty(), c.left == 0) << c.name;
        // A cleared slot must drop its count as well as its item, or a leftover number would
        // remain in a slot that reports itself empty.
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
    // 114 lies in a gap of the enumeration, between Tool_Axe4 at 113 and Tool_Dig0 at 115, so the
    // catalogue has no entry for it. The call must not take up a slot.
    inv.addItem(static_cast<ID>(114), 3);
    inv.addItem(ID::None, 3);
    expect_slots(inv, {});
}

TEST_F(StoreTest, CountsAreUnvalidatedButNeverOverflow) {
    Inventory& inv = make_inventory();
    inv.addItem(ID::Item_Wood, 0);  // stored as given; the slot view clears it
    // There is no stack limit at these sizes: twice 1500 is kept as 3000 in one slot.
    inv.addItem(ID::Item_Stone, 1500);
    inv.addItem(ID::Item_Stone, 1500);
    inv.addItem(ID::Item_Coal, std::numeric_limits<int32_t>::max());
    // Adding 5 to a full int32_t must stay at the maximum. A plain signed sum would overflow,
    // which is undefined behaviour in C++.
    inv.addItem(ID::Item_Coal, 5);
    expect_slots(
        inv,
        {{ID::Item_Wood, 0}, {ID::Item_Stone, 3000}, {ID::Item_Coal, std::numeric_limits<int32_t>::max()}});
}

TEST_F(StoreTest, GetItemFallsBackToWoodWithAnErrorLine) {
    Inventory& inv = make_inventory();
    platform::log::Capture cap;
    Item_Data* axe = inv.getItem(ID::Tool_Axe0);
    ASSERT_NE(axe, nullptr);
    EXPECT_EQ(axe->item_ID, ID::Tool_Axe0);
    EXPECT_EQ(cap.count("Error! ไม่มีItem"), 0u);
    // Neither identifier has a template, yet the caller still gets a usable Item_Data, that of
    // wood, and not a null pointer. Each failed lookup writes its own error line, hence the count
    // of 2 after the loop, while the axe lookup above wrote none.
    for (ID missing : {ID::None, static_cast<ID>(114)}) {
        Item_Data* d = inv.getItem(missing);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->item_ID, ID::Item_Wood);
    }
    EXPECT_EQ(cap.count("Error! ไม่มีItem"), 2u);
}

TEST_F(StoreTest, NoticesStackNewestFirstAndGoAfterFiveSeconds) {
    Inventory& inv = make_inventory();
    // Kept to recognise the hidden panel later: new notices go in above it, so its index changes
    // while they are shown.
    platform::scene::Object* original = inv.Panel_LogItem.get();
    inv.logItem(ID::Item_Wood, 2);
    run_for(1.0);
    inv.logItem(ID::Item_Stone, 3);
    // Two notices and the hidden panel. notices() below gives 2 for the same list, so it leaves
    // the hidden one out.
    ASSERT_EQ(notice_list->child_count(), 3u);
    auto text_of = [&](size_t i) { return notice_list->child(i)->child(1)->get<platform::ui::Text>()->text; };
    auto icon_of = [&](size_t i) {
        return notice_list->child(i)->child(0)->get<platform::ui::Image>()->sprite;
    };
    EXPECT_EQ(text_of(0), "3x");
    EXPECT_EQ(icon_of(0), "Item/Item_Stone");
    EXPECT_EQ(text_of(1), "2x");
    EXPECT_EQ(icon_of(1), "Item/Item_Wood");
    EXPECT_EQ(notice_list->child(2), original);  // pushed down, still hidden
    EXPECT_FALSE(original->active_self());
    EXPECT_EQ(notices(), 2u);
    run_for(4.1);  // the first is 5.1 s old
    EXPECT_EQ(notices(), 1u);
    // Now the second notice is 5.1 s old as well. Each one runs on its own clock from the moment
    // it appeared, and a newer notice does not extend an older one.
    run_for(1.0);
    EXPECT_EQ(notices(), 0u);
    EXPECT_EQ(notice_list->child(0), original);
}

// [SECTION] Persistence

namespace {

class PersistenceTest : public InventoryFixture {
public:
    // Stores slot records the way a save pass writes them.
    void store(int32_t slot, const std::string& name, int32_t count) {
        // A slot is stored under two separate keys, such as item3 for the name and itemValue3 for
        // the count. Either can be missing or damaged on its own, which the load tests make use
        // of.
        prefs().set_string("item" + std::to_string(slot), name);
        prefs().set_int("itemValue" + std::to_string(slot), count);
    }
    // Creates the inventory and runs its start, which loads.
    Inventory& start() {
        // Creation alone does not load; the first tick runs the start that does. Whatever a test
        // wants loaded must therefore be in the prefs before start() is called.
        Inventory& inv = make_inventory();
        rt.tick(0.02);
        return inv;
    }
    // Counts the name keys only. Since a pass writes the slots over many ticks, this number tells
    // how far it has come: 0 before it, 60 after a complete one.
    size_t keys_written() {
        size_t n = 0;
        for (int i = 0; i < 60; ++i) n += prefs().has("item" + std::to_string(i));
        return n;
    }
};

struct Scorer : platform::scene::Component, ScoreSource {
    float score = 0;
    float posted_score() const override { return score; }
};
struct Board : platform::scene::Component, ScoreSink {
    std::vector<int32_t> posted;
    // Keeps each post in order and ignores the name, so a test can check both the values and that
    // no extra post was made.
    void AddScore(const std::string&, int32_t s) override { posted.push_back(s); }
};

}  // namespace

TEST_F(PersistenceTest, LoadGrantsKitOrBonusByWhatWasStored) {
    // The starter kit in slot order: six items in slots 0 to 5. Other tests rely on these places,
    // for example bullets in slot 3 and the car in slot 5.
    const Content kit[] = {{ID::Tool_Axe0, 1}, {ID::Food_Apple, 10}, {ID::Tool_Gun1, 1},
                           {ID::Bullet, 200},  {ID::torch, 1},       {ID::Car0, 1}};
    struct Case {
        const char* name;
        std::function<void(PersistenceTest&)> stored;
        bool loaded;
        std::vector<Content> slots;
    };
    // When at least one record can be used, the player gets a bonus of 5 apples and 20 bullets;
    // otherwise the full kit. With 3 stored apples the result is 3 + 5 = 8, and the bullets open a
    // new slot. Gaps close on loading, so the apples from stored slot 2 land in slot 1. Sixty None
    // records count as nothing stored, and so do records whose count is missing, negative or text.
    const std::vector<Case> cases = {
        {"fresh device", [](PersistenceTest&) {}, false, {std::begin(kit), std::end(kit)}},
        {"everything used up",
         [](PersistenceTest& t) {
             for (int i = 0; i < 60; ++i) t.store(i, "None", 0);
         },
         false,
         {std::begin(kit), std::end(kit)}},
        {"stored slots with a gap",
         [](PersistenceTest& t) {
             t.store(0, "Tool_Axe0", 1);
             t.store(1, "None", 0);
             t.store(2, "Food_Apple", 3);
         },
         true,
         {{ID::Tool_Axe0, 1}, {ID::Food_Apple, 8}, {ID::Bullet, 20}}},
        {"two stored stacks of one item join",
         [](PersistenceTest& t) {
             t.store(4, "Item_Wood", 3);
             t.store(9, "Item_Wood", 4);
         },
         true,
         {{ID::Item_Wood, 7}, {ID::Food_Apple, 5}, {ID::Bullet, 20}}},
        {"count key missing or not a number",
         [](PersistenceTest& t) {
             t.prefs().set_string("item0", "Item_Wood");
             t.store(1, "Item_Stone", -2);
             t.prefs().set_string("item2", "Item_Coal");
             t.prefs().set_string("itemValue2", "12");
         },
         false,
         {std::begin(kit), std::end(kit)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: clear what the previous case stored, write this case's records, then
        // start, which reads them once.
        fresh_prefs();
        c.stored(*this);
        Inventory& inv = start();
        EXPECT_EQ(inv.chack_load, c.loaded);
        for (size_t i = 0; i < 60; ++i) {
            // Slots past the end of the list are compared with a default Slot_Item, so nothing
            // extra may have been granted.
            Slot_Item want = i < c.slots.size() ? Slot_Item{c.slots[i].id, c.slots[i].count} : Slot_Item{};
            EXPECT_EQ(inv.slotScreipt[i], want) << "slot " << i;
        }
    }
}

TEST_F(PersistenceTest, StoredItemWithoutTemplateAddsNothingButCountsAsLoaded) {
    // Registers the axe's path again with a template that carries no Item_Data. The catalogue
    // skips such a template, so the axe cannot be added.
    rt.add_template("Item/Tool_Axe0", [](platform::scene::Object&) {});  // this build lacks the axe
    store(0, "Tool_Axe0", 1);
    Inventory& inv = start();
    // The record is a valid name with a positive count, and that decides the outcome even though
    // no item came of it. The player gets the small bonus and not a second starter kit.
    EXPECT_TRUE(inv.chack_load);
    expect_slots(inv, {{ID::Food_Apple, 5}, {ID::Bullet, 20}});
}

TEST_F(PersistenceTest, RewardBonusOnAFreshDeviceJoinsTheKit) {
    prefs().set_int("reward", 1);
    Inventory& inv = start();
    // The reward adds to the kit: the gun goes from 1 to 2 and the bullets from 200 to 300, in
    // their old slots. Wood, stone and the miner are new and take slots 6 to 8 without a notice.
    expect_slots(inv, {{ID::Tool_Axe0, 1},
                       {ID::Food_Apple, 10},
                       {ID::Tool_Gun1, 2},
                       {ID::Bullet, 300},
                       {ID::torch, 1},
                       {ID::Car0, 1},
                       {ID::Item_Wood, 200},
                       {ID::Item_Stone, 200},
                       {ID::Home_Miner, 1}});
    EXPECT_EQ(notices(), 2u);  // the second gun and the bonus bullets joined stacks
}

TEST_F(PersistenceTest, RewardOtherThanOneGrantsNothing) {
    for (int32_t reward : {0, 2, -1}) {
        fresh_prefs();
        prefs().set_int("reward", reward);
        Inventory& inv = start();
        // The starter kit contains no wood, so a count of 0 shows that the reward was not given.
        EXPECT_EQ(inv.getValueItem(ID::Item_Wood), 0) << reward;
    }
}

TEST_F(PersistenceTest, DamagedStoreLosesOnlyTheDamagedSlots) {
    store(0, "Tool_Axe0", 1);
    store(1, "Tool_Axe9", 5);         // no such member
    store(2, "item_wood", 5);         // names are case-sensitive
    store(3, "Item_Wood\x1b[2J", 5);  // control bytes must not reach the log as they are
    prefs().set_int("item4", 7);      // a number where a name belongs
    prefs().set_int("itemValue4", 7);
    store(5, "Item_Wood", 7);
    // Must be in place before start(), because the load writes the lines checked below.
    platform::log::Capture cap;
    Inventory& inv = start();
    EXPECT_TRUE(inv.chack_load);
    // The axe and the wood from slot 5 survive and close up into slots 0 and 1. As something was
    // loaded, the bonus follows, not the kit.
    expect_slots(inv, {{ID::Tool_Axe0, 1}, {ID::Item_Wood, 7}, {ID::Food_Apple, 5}, {ID::Bullet, 20}});
    EXPECT_TRUE(cap.contains("Inventory: stored slot 1 names no item ('Tool_Axe9'); skipped"));
    // The doubled backslash means the log holds the four visible characters \x1b in place of the
    // raw escape byte.
    EXPECT_TRUE(cap.contains("Inventory: stored slot 3 names no item ('Item_Wood\\x1b[2J'); skipped"));
    EXPECT_TRUE(cap.contains("Inventory: stored slot 4 names no item (''); skipped"));
}

TEST_F(PersistenceTest, SavePassWritesAllSlotsThenPostsTheScore) {
    Inventory& inv = start();  // the starter kit
    platform::log::Capture cap;
    // With the 0.02 s tick in start() this makes 9.92 s, just short of the first pass at ten
    // seconds.
    run_for(9.9);
    EXPECT_EQ(keys_written(), 0u);
    run_for(0.2);
    EXPECT_EQ(cap.count("Save"), 1u);
    EXPECT_TRUE(inv.saving());
    // About 2.6 s into the pass. It must be well on its way but not finished, which shows that the
    // writing is spread over many ticks and not done in one.
    run_for(2.5);
    size_t mid = keys_written();
    EXPECT_GT(mid, 40u);
    EXPECT_LT(mid, 60u);
    run_for(0.6);
    EXPECT_EQ(keys_written(), 60u);
    EXPECT_FALSE(inv.saving());
    EXPECT_EQ(prefs().get_string("item5"), "Car0");
    EXPECT_EQ(prefs().get_int("itemValue3"), 200);
    EXPECT_EQ(prefs().get_string("item59"), "None");  // empty slots are written too
    EXPECT_EQ(prefs().get_int("itemValue59"), 0);
    run_for(10);
    EXPECT_EQ(cap.count("Save"), 2u);
}

TEST_F(PersistenceTest, ScoreIsPostedOncePerPassOnlyWithPlayerAndBoard) {
    auto& board = rt.create("LeaderBoard").add<Board>();
    Inventory& inv = start();
    run_for(14);  // no local player yet: the pass writes everything and posts nothing
    EXPECT_EQ(keys_written(), 60u);
    EXPECT_TRUE(board.posted.empty());

    auto& player = rt.create("Player");
    player.add<Scorer>().score = 12.9f;
    inv.player_ = &player;
    // One pass completes within each of these ten-second runs, so each adds exactly one post.
    run_for(10);
    EXPECT_EQ(board.posted, (std::vector<int32_t>{12}));  // truncated toward zero
    player.get<Scorer>()->score = -3.7f;
    run_for(10);
    // -3.7 becomes -3; rounding down would have given -4.
    EXPECT_EQ(board.posted, (std::vector<int32_t>{12, -3}));
    // The board goes while the inventory lives on, so a pass must cope with a board that was there
    // the last time.
    rt.destroy(&board.object());
    run_for(10);  // no board: nothing to post to, and nothing fails
    EXPECT_EQ(inv.slotScreipt[0].itemID, ID::Tool_Axe0);
}

TEST_F(PersistenceTest, ADragDuringAPassStoresTheSlotsAsTheyWereWhenItStarted) {
    Inventory& inv = start();
    run_for(10.3);  // the pass has written the first slots only
    ASSERT_TRUE(inv.saving());
    ASSERT_TRUE(prefs().has("item3"));
    ASSERT_FALSE(prefs().has("item40"));
    // The kit's bullets move from slot 3 to the empty slot 40. A pass that read the live row would
    // write them again as item40 after item3 already held them, and the next load would join both
    // into 400.
    std::swap(inv.slotScreipt[3], inv.slotScreipt[40]);  // a written slot with one still to come
    std::swap(inv.slotScreipt[5], inv.slotScreipt[1]);   // and two written ones
    run_for(3.5);
    ASSERT_FALSE(inv.saving());
    EXPECT_EQ(prefs().get_string("item3"), "Bullet");
    EXPECT_EQ(prefs().get_string("item40"), "None");
    EXPECT_EQ(prefs().get_string("item1"), "Food_Apple");
    EXPECT_EQ(prefs().get_string("item5"), "Car0");

    // The next run loads each item once, with its count.
    platform::scene::Runtime next;
    platform::scene::Runtime::Scope s(next);
    // The second runtime gets its own store, filled with the entries of the first, so it sees only
    // what the pass has written.
    next.install(std::make_unique<platform::prefs::Prefs>(
        std::make_unique<platform::prefs::MemoryBackend>(prefs().entries())));
    auto& again = next.create("Inventory").add<Inventory>();
    next.tick(0.02);
    // 200 stored and 20 from the load bonus. A doubled stack would give 420 here.
    EXPECT_EQ(again.getValueItem(ID::Bullet), 220);
    EXPECT_EQ(again.getValueItem(ID::Car0), 1);
    EXPECT_EQ(again.getValueItem(ID::Food_Apple), 15);
}

TEST_F(PersistenceTest, AnInterruptedPassIsCompletedFromItsCopy) {
    Inventory& inv = start();
    run_for(10.5);
    ASSERT_TRUE(inv.saving());
    inv.slotScreipt[50] = inv.slotScreipt[3];  // moved after the pass began...
    inv.slotScreipt[3].clear();
    rt.destroy(&inv.object());  // ...and the scene ends before slot 50 is written
    // Gives the runtime a tick to carry out the destruction. The slots still missing are then
    // written at once and no longer spread over time.
    rt.tick(0.02);
    EXPECT_EQ(keys_written(), 60u);
    EXPECT_EQ(prefs().get_string("item3"), "Bullet");
    // Slot 50 held the bullets when the scene ended, but None is stored: the rest comes from the
    // copy made at the start of the pass, in keeping with item3, which was written before the
    // move.
    EXPECT_EQ(prefs().get_string("item50"), "None");
}

TEST(InventoryFileStore, TwoRunsSaveAndReloadThroughTheFile) {
    platform::log::set_quiet(true);
    content::define_item_templates();
    content::define_inventory_templates();
    // The process id keeps test processes that run at the same time out of each other's files.
    std::string dir = ::testing::TempDir() + "quellmir_inventory_" + std::to_string(::getpid());
    // One session of the game: a new runtime, UI and store over the same directory. The sessions
    // share no inventory object, so what the second one finds has come through the files. The
    // returned row is a copy and outlives the runtime.
    auto run = [&](double seconds, const std::function<void(Inventory&)>& play) {
        platform::scene::Runtime rt;
        platform::scene::Runtime::Scope scope(rt);
        rt.install(
            std::make_unique<platform::prefs::Prefs>(std::make_unique<platform::prefs::FileBackend>(dir)));
        content::InventoryUi ui;
        {
            platform::scene::Runtime::Batch batch(rt);  // as the game room's builder does
            ui = content::build_inventory_ui(platform::ui::build::canvas(rt, "HUD"));
        }
        auto& inv = *ui.inventory->get<Inventory>();
        // Runs the start, and with it the load, before play touches the slots.
        rt.tick(0.02);
        play(inv);
        for (double t = 0; t < seconds; t += 1.0 / 60) rt.tick(1.0 / 60);
        return inv.slotScreipt;
    };
    // 14 s is enough for the pass that starts at ten seconds to finish, about three seconds later.
    std::vector<Slot_Item> first = run(14, [](Inventory& inv) {
        inv.addItem(ID::Item_Wood, 42);  // slot 6, after the starter kit
        // Moves the axe to slot 30 and leaves slot 0 empty, so the reload has a gap to close and
        // an item to bring back last.
        std::swap(inv.slotScreipt[0], inv.slotScreipt[30]);
    });
    ASSERT_EQ(first[6], (Slot_Item{ID::Item_Wood, 42}));
    std::vector<Slot_Item> second = run(0.1, [](Inventory&) {});
    // Stored slots come back in slot order into the lowest free slots, then the load bonus.
    EXPECT_EQ(second[0], (Slot_Item{ID::Food_Apple, 15}));
    // The gun took slot 1 before it. The 200 stored bullets and the bonus of 20 make 220, as 10
    // apples and 5 make 15 in slot 0.
    EXPECT_EQ(second[2], (Slot_Item{ID::Bullet, 220}));
    EXPECT_EQ(second[5], (Slot_Item{ID::Item_Wood, 42}));
    EXPECT_EQ(second[6], (Slot_Item{ID::Tool_Axe0, 1}));
    // Both parts of the bonus joined stacks that were already loaded, so seven items fill seven
    // slots and no more.
    EXPECT_TRUE(second[7].empty());
    std::filesystem::remove_all(dir);
    platform::log::set_quiet(false);
}
