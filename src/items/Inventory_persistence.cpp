// Loading the stored slots at start and the paced save pass.
#include <cmath>
#include <limits>
#include <string>

#include "items/Inventory.h"
#include "items/score_link.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"

namespace quellmir {

using ID = TypeGame::ItemID;
using platform::scene::Object;
using platform::scene::Routine;

namespace {

struct Grant {
    ID id;
    int32_t count;
};
constexpr Grant kStarterKit[] = {{ID::Tool_Axe0, 1}, {ID::Food_Apple, 10}, {ID::Tool_Gun1, 1},
                                 {ID::Bullet, 200},  {ID::torch, 1},       {ID::Car0, 1}};
constexpr Grant kLoadBonus[] = {{ID::Food_Apple, 5}, {ID::Bullet, 20}};
constexpr Grant kRewardBonus[] = {
    {ID::Item_Wood, 200}, {ID::Item_Stone, 200}, {ID::Home_Miner, 1}, {ID::Tool_Gun1, 1}, {ID::Bullet, 100}};

std::string item_key(int32_t slot) { return "item" + std::to_string(slot); }
std::string value_key(int32_t slot) { return "itemValue" + std::to_string(slot); }

platform::prefs::Prefs& prefs_of(platform::scene::Runtime& rt) {
    return rt.service<platform::prefs::Prefs>();
}

}  // namespace

Routine Inventory::load_game() {
    platform::prefs::Prefs& prefs = prefs_of(runtime());
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (!prefs.has(item_key(i))) continue;
        std::string name = prefs.get_string(item_key(i));
        int32_t count = prefs.get_int(value_key(i), 0);
        if (count <= 0) continue;
        std::optional<ID> id = TypeGame::ItemID_from_name(name);
        if (!id) {
            // A damaged or hand-edited store: lose this slot only, keep the rest and the bonuses.
            platform::log::error("Inventory: stored slot " + std::to_string(i) + " names no item ('" +
                                 platform::log::sample(name) + "'); skipped");
            continue;
        }
        addItem(*id, count);
        chack_load = true;
    }
    if (chack_load) {
        for (const Grant& g : kLoadBonus) addItem(g.id, g.count);
    } else {
        for (const Grant& g : kStarterKit) addItem(g.id, g.count);
    }
    if (prefs.get_int("reward", 0) == 1)
        for (const Grant& g : kRewardBonus) addItem(g.id, g.count);
    co_await platform::scene::wait_seconds(1.0);
}

void Inventory::SaveGame() {
    // Passes take 4 s of a 10 s period; should one still run (a long stall), it finishes first.
    if (saving()) finish_save_pass();
    start_routine(save_game());
}

void Inventory::write_slot(int32_t number, const Slot_Item& record) {
    platform::prefs::Prefs& prefs = prefs_of(runtime());
    prefs.set_string(item_key(number), TypeGame::name_of(record.itemID));
    prefs.set_int(value_key(number), record.itemValue);
}

Routine Inventory::save_game() {
    platform::log::debug("Save");
    // The pass writes the slots as they were when it started: a drag during the pass would
    // otherwise store a moved item twice, or not at all.
    const uint64_t pass = ++save_pass_;
    save_copy_ = slotScreipt;
    save_copy_.resize(kSlotCount);
    save_next_ = 0;
    while (save_next_ < kSlotCount) {
        write_slot(save_next_, save_copy_[static_cast<size_t>(save_next_)]);
        ++save_next_;
        co_await platform::scene::wait_seconds(0.05);
        if (pass != save_pass_ || !saving()) co_return;  // finished early by finish_save_pass
    }
    save_next_ = -1;
    prefs_of(runtime()).save();
    post_score();
    co_await platform::scene::wait_seconds(1.0);
}

void Inventory::finish_save_pass() {
    // A pass cut short would leave the store half one copy and half the previous one, which
    // can hold a moved item twice or lose it; the rest of the copy is written at once instead.
    if (!saving()) return;
    for (; save_next_ < kSlotCount; ++save_next_)
        write_slot(save_next_, save_copy_[static_cast<size_t>(save_next_)]);
    save_next_ = -1;
    ++save_pass_;
    prefs_of(runtime()).save();
}

void Inventory::post_score() {
    Object* player = player_.get();
    if (!player) return;
    auto* source = player->get<ScoreSource>();
    auto* sink = runtime().find_component<ScoreSink>();
    if (!source || !sink) return;
    float score = source->posted_score();
    // Truncation toward zero; a score beyond the 32-bit range (or not a number) cannot be
    // converted, so it is held at the range's ends.
    int32_t whole = 0;
    if (std::isnan(score))
        whole = 0;
    else if (score >= 2147483648.0f)
        whole = std::numeric_limits<int32_t>::max();
    else if (score < -2147483648.0f)
        whole = std::numeric_limits<int32_t>::min();
    else
        whole = static_cast<int32_t>(score);
    sink->AddScore("", whole);
}

void Inventory::on_disable() { finish_save_pass(); }
void Inventory::on_destroy() { finish_save_pass(); }

}  // namespace quellmir
