// What the building content adds to the item templates: the networked object with Home_Status,
// solid "Home" colliders, stations, and each trap's own set of parts.
#include "content/building_parts.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "content/item_catalogue.h"
#include "items/Item_Data.h"
#include "platform/net/net_view.h"
#include "platform/physics/collider.h"
#include "world/Home_Status.h"
#include "world/Scr_Rot.h"
#include "world/Trap_Forwerd.h"
#include "world/Trap_UP.h"
#include "world/world_room.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::WorldRoom;
using ID = TypeGame::ItemID;
namespace physics = platform::physics;

namespace {

// Walks the tree with its own stack, the root included. The last child is visited first, so the
// result is not in child order; callers rely on the count, and on element 0 only once the count is
// known to be one.
std::vector<Object*> tagged(Object& root, const std::string& tag) {
    std::vector<Object*> out;
    std::vector<Object*> todo{&root};
    while (!todo.empty()) {
        Object* o = todo.back();
        todo.pop_back();
        if (o->tag() == tag) out.push_back(o);
        for (Object* c : o->children()) todo.push_back(c);
    }
    return out;
}

// Depth first, a parent before its children, returning the first match or null. Names repeated
// further along the tree are never reached.
Object* find_named(Object& root, const std::string& name) {
    if (root.name == name) return &root;
    for (Object* c : root.children())
        if (Object* f = find_named(*c, name)) return f;
    return nullptr;
}

// Looks at the colliders on this one object, not on its children. An object with none gives false
// for either value of trigger, so each expectation built on this also demands that at least one
// collider exists.
bool all_triggers(Object& o, bool trigger) {
    auto cs = o.get_all<physics::Collider>();
    if (cs.empty()) return false;
    for (auto* c : cs)
        if (c->is_trigger != trigger) return false;
    return true;
}

}  // namespace

// Gives every test one peer, whose runtime loads the item templates that most tests inspect
// directly. The base SetUp runs before the peer is added, and a test that needs a second peer adds
// it itself.
class BuildingContent : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        add_peer();
    }
    Object& tpl(ID id) {
        Object* t = rt(0).load(content::item_path(id));
        EXPECT_NE(t, nullptr) << TypeGame::name_of(id);
        return *t;
    }
};

TEST_F(BuildingContent, EveryPlacedItemButTheCarIsABuildingWithHealthStreamAndSolidHomeColliders) {
    for (const auto& row : content::item_rows()) {
        // The car shares the home item type but is not a building, so it is taken out by id. The
        // equality below then works both ways: a home item left out fails, and so does any other
        // item let in.
        bool placed = row.type == TypeGame::Item_Type::home && row.id != ID::Car0;
        EXPECT_EQ(content::is_building(row.id), placed) << row.name;
        if (!placed) continue;
        Object& t = tpl(row.id);
        auto name = TypeGame::name_of(row.id);
        auto* home = t.get<Home_Status>();
        auto* view = t.get<platform::NetView>();
        ASSERT_NE(home, nullptr) << name;
        ASSERT_NE(view, nullptr) << name;
        // The size is asserted before element 0 is read, and it also fixes Home_Status as the sole
        // observed component.
        ASSERT_EQ(view->observed.size(), 1u) << name;
        EXPECT_EQ(view->observed[0].get_base(), home) << name;
        EXPECT_EQ(t.tag(), "Home") << name;
        EXPECT_TRUE(all_triggers(t, false)) << name << ": the root's colliders are the solid parts";
        EXPECT_EQ(t.find_child("HitVolume"), nullptr) << name;
        EXPECT_GT(t.get<Item_Data>()->getAtt(TypeGame::Item_Att::hp), 0) << name;
    }
    // The loop would also pass if the torch's row had another type and is_building agreed with it.
    // Naming the torch here pins the answer itself.
    EXPECT_TRUE(content::is_building(ID::torch));
}

TEST_F(BuildingContent, EveryModelPartStillShowsWhereTheCatalogueDrewIt) {
    // Plates and spinners take model parts over; at rest each must look exactly as authored.
    for (ID id : content::building_ids()) {
        Object& t = tpl(id);
        const auto* row = content::find_item_row(id);
        ASSERT_NE(row, nullptr);
        for (size_t i = 0; i < row->model.parts.size(); ++i) {
            // Part i of the row is looked up as "Part" plus i anywhere in the tree, since a plate
            // or spinner may have become its parent.
            Object* p = find_named(t, "Part" + std::to_string(i));
            ASSERT_NE(p, nullptr) << TypeGame::name_of(id) << " part " << i;
            // Position and scale are compared as they end up under all parents, so a part moved
            // below a scaled plate needs its local values compensated. Under a parent scaled by
            // 0.5, for example, a part of size 1 must carry a local scale of 2.
            EXPECT_NEAR(glm::distance(p->position(), row->model.parts[i].position), 0, 1e-4f)
                << TypeGame::name_of(id) << " part " << i;
            EXPECT_NEAR(glm::distance(p->lossy_scale(), row->model.parts[i].size), 0, 1e-4f)
                << TypeGame::name_of(id) << " part " << i;
        }
    }
}

TEST_F(BuildingContent, EachTrapCarriesItsOwnSetOfParts) {
    struct Case {
        ID id;
        bool damage, launcher, pusher;
        size_t blades;  // parts turning with the spinner; 0: none
    } cases[] = {
        {ID::Home_Trap1, true, false, false, 0},   {ID::Home_Trap2, false, true, false, 0},
        {ID::Home_TrapBome, true, false, true, 0}, {ID::Trap_Axe1, true, false, false, 1},
        {ID::Trap_Axe2, true, false, true, 2},     {ID::Trap_Axe3, true, true, false, 2},
        {ID::Home_Trap4, true, false, false, 3},
    };
    // Collects each trap's combination of parts; a repeated tuple would leave the set smaller than
    // the table. Home_Trap1, Trap_Axe1 and Home_Trap4 all have damage alone and differ just in
    // their blade counts of 0, 1 and 3, so the count has to be in the tuple.
    std::set<std::tuple<bool, bool, bool, size_t>> kinds;
    for (auto& c : cases) {
        Object& t = tpl(c.id);
        auto name = TypeGame::name_of(c.id);
        kinds.insert({c.damage, c.launcher, c.pusher, c.blades});

        auto damage = tagged(t, "Trap_ATK");
        ASSERT_EQ(damage.size(), c.damage ? 1u : 0u) << name;
        if (c.damage) {
            EXPECT_TRUE(all_triggers(*damage[0], true)) << name;
            // The search upwards from the damage volume must arrive at the building's own
            // Home_Status, the same component that the root holds.
            EXPECT_EQ(damage[0]->get_in_parent<Home_Status>(), t.get<Home_Status>()) << name;
        }

        auto* up = t.get_in_children<Trap_UP>(true);
        // Checks presence against the table in both directions, so a launcher on a trap that
        // should have none also fails. The pointer is then used only when it is set.
        ASSERT_EQ(up != nullptr, c.launcher) << name;
        if (up) {
            EXPECT_EQ(up->object().tag(), "Trap_UP") << name;
            EXPECT_TRUE(all_triggers(up->object(), true)) << name;
            ASSERT_TRUE(up->trap) << name;
            EXPECT_EQ(up->trap->local_scale(), Trap_UP::kRestScale) << name;
            EXPECT_GT(up->trap->child_count(), 0u) << name << ": the plate shows";
        }
        auto* fw = t.get_in_children<Trap_Forwerd>(true);
        ASSERT_EQ(fw != nullptr, c.pusher) << name;
        if (fw) {
            EXPECT_EQ(fw->object().tag(), "Trap_Forwerd") << name;
            EXPECT_TRUE(all_triggers(fw->object(), true)) << name;
            ASSERT_TRUE(fw->trap) << name;
            EXPECT_EQ(fw->trap->local_scale(), Trap_Forwerd::kRestScale) << name;
            EXPECT_GT(fw->trap->child_count(), 0u) << name;
        }
        auto* rot = t.get_in_children<Scr_Rot>(true);
        ASSERT_EQ(rot != nullptr, c.blades > 0) << name;
        if (rot) {
            size_t shown = 0;
            // rfind with position 0 is a prefix test, so only names that begin with "Part" count.
            // Just the spinner's direct children are looked at; model parts nested deeper, such as
            // on a plate below it, are not taken for blades.
            for (Object* ch : rot->object().children())
                if (ch->name.rfind("Part", 0) == 0) ++shown;
            EXPECT_EQ(shown, c.blades) << name;
        }
    }
    EXPECT_EQ(kinds.size(), std::size(cases)) << "no two traps alike";
    // The double axe trap's ram turns with its blades.
    auto* ram = tpl(ID::Trap_Axe2).get_in_children<Trap_Forwerd>(true);
    ASSERT_NE(ram, nullptr);
    // The search goes up from the ram, so finding a spinner means the ram sits below it in the
    // tree and is carried round by its rotation.
    EXPECT_NE(ram->object().get_in_parent<Scr_Rot>(), nullptr);
}

TEST_F(BuildingContent, TheCampfireAndTheMineCarryTheirStationTagsOnSolidParts) {
    for (auto [id, tag] : {std::pair{ID::Home_Camfire, "Fire"}, std::pair{ID::Home_Miner, "Miner"}}) {
        auto found = tagged(tpl(id), tag);
        ASSERT_EQ(found.size(), 1u) << tag;
        EXPECT_TRUE(all_triggers(*found[0], false)) << tag;
    }
    // The reverse of the loop above: no other building may carry either tag, or it would pass for
    // a station.
    for (ID id : content::building_ids())
        if (id != ID::Home_Camfire && id != ID::Home_Miner) {
            EXPECT_TRUE(tagged(tpl(id), "Fire").empty()) << TypeGame::name_of(id);
            EXPECT_TRUE(tagged(tpl(id), "Miner").empty()) << TypeGame::name_of(id);
        }
}

TEST_F(BuildingContent, EveryBuildingPlacedInARoomStandsOnBothPeersWithTheItemsHealth) {
    add_peer();
    into_room();
    // Remembers each building by network id and full health rather than by pointer, because the
    // ids are what lets the same building be found on both peers.
    std::vector<std::pair<int32_t, float>> placed;
    float x = 0;
    for (ID id : content::building_ids()) {
        // x grows before use, so the buildings stand at 8, 16, 24 and so on, in a row along one
        // axis that keeps them apart.
        Object* o = spawn(0, content::item_path(id), {x += 8, 0, 0});
        ASSERT_NE(o, nullptr) << TypeGame::name_of(id);
        placed.push_back({o->get<platform::NetView>()->id(), o->get<Home_Status>()->hpmax});
        EXPECT_EQ(o->get<Home_Status>()->hpmax,
                  static_cast<float>(tpl(id).get<Item_Data>()->getAtt(TypeGame::Item_Att::hp)));
    }
    // Copies reach peer 1 only as the peers are stepped, so this waits until each id is known
    // there. One missing building keeps the wait going.
    ASSERT_TRUE(step_until([&] {
        for (auto& [id, hp] : placed)
            if (!copy_on(1, id)) return false;
        return true;
    }));
    step_seconds(6);  // traps spin and bars hide; nothing falls apart
    for (auto& [id, hp] : placed) {
        for (size_t p : {0u, 1u}) {
            Object* o = copy_on(p, id);
            ASSERT_NE(o, nullptr);
            // The expected value was noted on peer 0 right after spawning, so this shows both that
            // peer 1 has the same health and that nothing has worn it down on either peer during
            // the wait.
            EXPECT_EQ(o->get<Home_Status>()->hp, hp);
        }
    }
}
