// The room score table: truncation, stable order, row filling, and the rebuild from the
// player copies of a room.
#include "online/Table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ui/graphics.h"
#include "player/player_room.h"

namespace quellmir::testing {
namespace {

TEST(TableScore, TruncatesTowardZeroInsideTheIntRange) {
    const std::pair<float, int32_t> cases[] = {
        {12.9f, 12},
        {12.2f, 12},
        {0.99f, 0},
        {-0.99f, 0},
        {-3.7f, -3},
        {1e30f, 2147483520},
        {-1e30f, std::numeric_limits<int32_t>::min()},
        {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 2147483520},
    };
    for (auto [score, want] : cases) EXPECT_EQ(Table::truncate_score(score), want) << score;
}

TEST(TableScore, HighestFirstAndStable) {
    std::vector<Table_score> e{{"a", 3, {}}, {"b", 12, {}}, {"c", -3, {}}, {"d", 12, {}}, {"e", 0, {}}};
    Table::sort_entries(e);
    std::string order;
    for (auto& x : e) order += x.info_player;
    EXPECT_EQ(order, "bdaec");
}

// A table object with `rows` rows of two texts, on a runtime of its own.
class Rows : public ::testing::Test {
public:
    Table& make(int rows, int top) {
        Runtime::Scope s(rt);
        Object& panel = rt.create("Table");
        auto& t = panel.add<Table>();
        t.top = top;
        for (int i = 0; i < rows; ++i) {
            Object& row = rt.create("Row" + std::to_string(i), &panel);
            rt.create("Name", &row).add<ui::Text>().text = "old";
            rt.create("Score", &row).add<ui::Text>().text = "old";
            t.info_player.emplace_back(&row);
        }
        return t;
    }
    static std::string text(const Table& t, size_t row, size_t col) {
        return t.info_player[row]->child(col)->get<ui::Text>()->text;
    }
    Runtime rt;
};

TEST_F(Rows, FillUpToTopAndBlankTheRest) {
    struct Case {
        const char* name;
        int players, top, rows;
        int filled;
    };
    const Case cases[] = {
        {"top_5_of_8_in_10_rows", 8, 5, 10, 5},
        {"two_players", 2, 5, 10, 2},
        {"fewer_rows_than_top", 8, 5, 3, 3},
        {"nobody", 0, 5, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table& t = make(c.rows, c.top);
        std::vector<Table_score> e;
        for (int i = 0; i < c.players; ++i) e.push_back({"p" + std::to_string(i), 100 - i, {}});
        t.fill_rows(e);
        for (int i = 0; i < c.rows; ++i) {
            bool filled = i < c.filled;
            EXPECT_EQ(text(t, i, 0), filled ? "p" + std::to_string(i) : "") << i;
            EXPECT_EQ(text(t, i, 1), filled ? std::to_string(100 - i) : "") << i;
        }
    }
}

TEST_F(Rows, OutsideARoomTheRowsAreUntouched) {
    Table& t = make(3, 5);
    {
        Runtime::Scope s(rt);
        Object& p = rt.create("P");
        p.set_tag("Player");
        p.add<Player_Status>().player_name = "Ann";
    }
    for (int i = 0; i < 3; ++i) rt.tick(1.0 / 60);
    EXPECT_EQ(text(t, 0, 0), "old");
    EXPECT_EQ(text(t, 2, 1), "old");
}

// In a room: every copy on this peer counts, whatever it owns, and objects tagged "Player"
// without a player component are skipped.
class TableInRoom : public PlayerRoom {};

TEST_F(TableInRoom, ListsEveryPlayerCopyByScore) {
    add_peer();
    add_peer();
    peers[0]->net->set_nickname("Ann");
    peers[1]->net->set_nickname("Bo");
    into_room();
    Runtime& rt = *peers[0]->rt;
    {
        Runtime::Scope s(rt);
        content::add_connect_and_table(rt, peers[0]->score_rows);  // its controller spawns Ann's player
        rt.create("Decoy").set_tag("Player");
        // and a player component on an object not tagged "Player" does not count either
        rt.create("Untagged").add<Player_Status>().player_name = "Odd";
    }
    Table* table = rt.find_component<Table>();
    ASSERT_NE(table, nullptr);
    Player_Status* b = spawn_player(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) && copy_on(1, 0); }));
    Player_Status* a = copy_on(0, 0);
    a->player_score = 12.2f;
    b->player_score = 12.9f;
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1)->player_score == 12.9f; }));
    step();
    auto cell = [&](size_t r, size_t c) { return table->info_player[r]->child(c)->get<ui::Text>()->text; };
    // Equal truncated scores keep the order the scene lists them in: Ann's player came first.
    EXPECT_EQ(cell(0, 0), "Ann");
    EXPECT_EQ(cell(0, 1), "12");
    EXPECT_EQ(cell(1, 0), "Bo");
    EXPECT_EQ(cell(1, 1), "12");
    EXPECT_EQ(cell(2, 0), "");

    b->player_score = 40;
    ASSERT_TRUE(step_until([&] { return cell(0, 0) == "Bo"; }));
    EXPECT_EQ(cell(0, 1), "40");
    EXPECT_EQ(cell(1, 0), "Ann");
}

}  // namespace
}  // namespace quellmir::testing
