// The room chat on the loopback service: lines cross to every peer with the sender's name,
// newest on top and at most 15; what is sent and what is not; the chat word; the Return key.
#include <gtest/gtest.h>

#include <map>

#include "content/item_catalogue.h"
#include "items/Inventory.h"
#include "items/Scr_GameData.h"
#include "online/Chat_Game.h"
#include "online_fixture.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"

using namespace quellmir;
using platform::scene::Object;
using platform::scene::Runtime;
using quellmir::testing::OnlineFixture;
using quellmir::testing::Peer;

namespace {

// One test plays several players side by side: each Peer brings its own scene runtime and network
// client, and the helpers are told which one to act on. Nothing passes from one peer to another
// until step() or step_until() runs frames.
class ChatTest : public OnlineFixture {
public:
    void SetUp() override {
        OnlineFixture::SetUp();
        // The inventory tests read item ids and counts, so the templates are defined before a
        // scene is loaded.
        content::define_item_templates();
    }

    // A peer in the room "chat" with the game room scene up.
    Peer& in_room(const std::string& name) {
        Peer& p = add_peer(name);
        // EXPECT and not ASSERT, because gtest's fatal macros compile only in functions that
        // return void; a failed entry is reported and the helper goes on.
        EXPECT_TRUE(enter_room(p, "chat"));
        p.rt.load_scene_now(online::kGameScene);
        step();
        return p;
    }
    // The result is dereferenced unchecked, so the peer must have the game scene loaded before
    // this or a helper built on it is called.
    static Chat_Game& chat_of(Peer& p) { return *p.rt.find_component<Chat_Game>(); }
    static platform::ui::InputField& field_of(Peer& p) { return *chat_of(p).inputMess.get(); }

    // Types a line into a peer's field and finishes it, as the bound end of a line does.
    static void say(Peer& p, const std::string& text) {
        // The call comes from the test and not from a tick of the peer, so the scope makes the
        // peer's runtime the current one for its duration.
        Runtime::Scope s(p.rt);
        field_of(p).text = text;
        chat_of(p).Set_Input();
    }
    // The shown lines of a peer, newest first (the hidden line template is not one).
    static std::vector<std::string> lines(Peer& p) {
        std::vector<std::string> out;
        // The hidden template fails the first check. A line already marked for removal may still
        // be a child until the frame ends, and the second check leaves it out of the count.
        for (Object* c : chat_of(p).panel_Chat->children())
            if (c->active_self() && !c->is_destroying()) out.push_back(text_of(c));
        return out;
    }
    static std::string text_of(Object* line) {
        auto* t = line->get_in_children<platform::ui::Text>(true);
        // The placeholder turns a line without a text component into a readable mismatch instead
        // of a null dereference.
        return t ? t->text : "<none>";
    }
    // An inventory for the peer's scene, as the game room has one.
    static Inventory& give_inventory(Peer& p) {
        Runtime::Scope s(p.rt);
        // The batch stays open until the return, so it covers the adding of the Inventory and the
        // two pointers assigned after it. Being declared after the scope it ends first, while the
        // runtime is still current.
        Runtime::Batch batch(p.rt);
        auto& list = p.rt.create("LogList");
        auto& notice = p.rt.create("Panel_LogItem", &list);
        p.rt.create("Icon", &notice).add<platform::ui::Image>();
        p.rt.create("Count", &notice).add<platform::ui::Text>();
        notice.set_active(false);
        auto& bag = p.rt.create("contac_btnSlotBag");
        auto& inv = p.rt.create("Inventory").add<Inventory>();
        inv.Panel_LogItem = &notice;
        inv.contac_btnSlotBag = &bag;
        return inv;
    }
};

}  // namespace

TEST_F(ChatTest, ALineReachesTheSenderAtOnceAndTheOthersWithItsName) {
    Peer& a = in_room("Mira");
    Peer& b = in_room("Tom");
    Peer& c = in_room("");
    ASSERT_EQ(a.net->players().size(), 3u);

    say(a, "hello");
    EXPECT_EQ(lines(a), std::vector<std::string>{"Mira:hello"}) << "the sender's own copy runs at once";
    EXPECT_EQ(field_of(a).text, "");
    // No frame has run since the line was said, so the others cannot have received it yet.
    EXPECT_TRUE(lines(b).empty());
    ASSERT_TRUE(step_until([&] { return lines(b).size() == 1 && lines(c).size() == 1; }));
    EXPECT_EQ(lines(b)[0], "Mira:hello");
    EXPECT_EQ(lines(c)[0], "Mira:hello");

    say(c, "hi");
    ASSERT_TRUE(step_until([&] { return lines(a).size() == 2; }));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(lines(a), (std::vector<std::string>{":hi", "Mira:hello"}))
        << "an empty nickname leaves the colon";
    EXPECT_EQ(lines(c)[0], ":hi");
}

// Saying all lines before a frame runs is the hard case for the limit: the surplus line has to go
// although nothing has been cleaned up between two lines.
TEST_F(ChatTest, SixteenLinesLeaveTheNewestFifteenAndTheTemplate) {
    Peer& a = in_room("A");
    Peer& b = in_room("B");
    for (int i = 1; i <= 16; ++i) say(a, "line" + std::to_string(i));  // all within one frame
    ASSERT_TRUE(step_until([&] { return lines(b).size() >= 15; }));
    // The wait may end at fifteen lines, before the sixteenth has been handled; one more frame
    // lets it push out the oldest.
    step();
    for (Peer* p : {&a, &b}) {
        std::vector<std::string> got = lines(*p);
        ASSERT_EQ(got.size(), 15u);
        // Index 0 must be line16 and index 14 must be line2, so line1 is the one that was dropped.
        for (int k = 0; k < 15; ++k) EXPECT_EQ(got[k], "A:line" + std::to_string(16 - k));
        Object* tpl = chat_of(*p).Text_Mess.get();
        ASSERT_NE(tpl, nullptr) << "the hidden line template inside the panel is never removed";
        EXPECT_EQ(tpl->parent(), chat_of(*p).panel_Chat.get());
        EXPECT_FALSE(tpl->active_self());
    }
    say(a, "line17");
    step(3);
    EXPECT_EQ(lines(b).size(), 15u);
    EXPECT_EQ(lines(b).front(), "A:line17");
    // Line17 pushes out line2, which leaves 17 down to 3, again fifteen lines.
    EXPECT_EQ(lines(b).back(), "A:line3");
}

// Text is neither trimmed nor folded to one case: spaces count as a message, and the chat word is
// recognised only as an exact match, so its near misses go out as ordinary chat.
TEST_F(ChatTest, WhatIsSentAndWhatIsNot) {
    struct Case {
        const char* name;
        std::string text;
        bool sent;
    } cases[] = {
        {"empty", "", false},
        {"spaces only", "   ", true},
        {"the chat word in another case", "Vortwin", true},
        {"the chat word with a space", "vortwin ", true},
    };
    Peer& a = in_room("A");
    Peer& b = in_room("B");
    // Lines stay on the panel from case to case, so the expected size is a running total; three
    // sent lines stay well under the limit of fifteen.
    size_t seen = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        say(a, c.text);
        EXPECT_EQ(field_of(a).text, "") << "cleared whether sent or not";
        // A line that is held back gives no event to wait for, so every case gets the same fixed
        // number of frames.
        step(3);
        if (c.sent) {
            ++seen;
            ASSERT_EQ(lines(b).size(), seen);
            EXPECT_EQ(lines(b)[0], "A:" + c.text);
        } else {
            EXPECT_EQ(lines(b).size(), seen);
        }
    }
}

// Even the sender's own copy is missing here: without a room the line is not shown locally either,
// in contrast to the immediate copy inside one.
TEST_F(ChatTest, OutsideARoomALineIsDroppedAndTheFieldCleared) {
    Peer& a = add_peer("A");
    a.rt.load_scene_now(online::kGameScene);
    step();
    say(a, "anyone?");
    step(3);
    EXPECT_TRUE(lines(a).empty());
    EXPECT_EQ(field_of(a).text, "");
}

TEST_F(ChatTest, TheChatWordFillsTheInventoryInsteadOfBeingSent) {
    Peer& a = in_room("A");
    Peer& b = in_room("B");
    Inventory& inv = give_inventory(a);
    step();
    // The item data and the inventory are read straight from the test, so the runtime has to be
    // current for the whole body; say() opens a second scope on the same runtime inside it.
    Runtime::Scope s(a.rt);
    ASSERT_NE(Scr_GameData::In(), nullptr);
    const std::vector<TypeGame::ItemID> ids = Scr_GameData::In()->ids();
    ASSERT_FALSE(ids.empty());
    std::map<TypeGame::ItemID, int32_t> before;  // the starter kit of a fresh device
    for (TypeGame::ItemID id : ids) before[id] = inv.getValueItem(id);
    say(a, "vortwin");
    EXPECT_EQ(field_of(a).text, "vortwin") << "the word stays in the field";
    for (TypeGame::ItemID id : ids) EXPECT_EQ(inv.getValueItem(id), before[id] + 100) << static_cast<int>(id);
    // Nothing is typed in between: the word left in the field is enough for a second grant, which
    // brings the total to 200 above the start.
    chat_of(a).Set_Input();  // finishing the line again grants again
    for (TypeGame::ItemID id : ids) EXPECT_EQ(inv.getValueItem(id), before[id] + 200) << static_cast<int>(id);
    step(5);
    EXPECT_TRUE(lines(a).empty());
    EXPECT_TRUE(lines(b).empty()) << "nothing went to the room";
}

// The grant is local to the peer's inventory, so it works with no connection, where an ordinary
// line would be dropped.
TEST_F(ChatTest, TheChatWordWorksOutsideARoom) {
    Peer& a = add_peer("A");
    a.rt.load_scene_now(online::kGameScene);
    Inventory& inv = give_inventory(a);
    step();
    int32_t wood = inv.getValueItem(TypeGame::ItemID::Item_Wood);
    say(a, "vortwin");
    EXPECT_EQ(inv.getValueItem(TypeGame::ItemID::Item_Wood), wood + 100);
}

TEST_F(ChatTest, ReturnOpensTheFieldAndTheReturnThatSendsALineOpensItAgain) {
    using platform::input::Key;
    Peer& a = in_room("A");
    // Checked first, since the focus seen after the Return key proves nothing if the field had it
    // from the start.
    EXPECT_FALSE(field_of(a).is_focused());
    a.keys->tap(Key::Return);
    step();
    ASSERT_TRUE(field_of(a).is_focused());
    // Each key gets a frame of its own, so the letters reach the field one after the other.
    a.keys->tap(Key::H);
    step();
    a.keys->tap(Key::I);
    step();
    EXPECT_EQ(field_of(a).text, "hi");
    a.keys->tap(Key::Return);
    step();
    EXPECT_EQ(lines(a), std::vector<std::string>{"A:hi"});
    EXPECT_EQ(field_of(a).text, "");
    EXPECT_TRUE(field_of(a).is_focused()) << "ready for the next line";
}
