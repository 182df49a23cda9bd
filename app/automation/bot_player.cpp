#include "app/automation/bot_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/automation/autopilot.h"
#include "items/Inventory.h"
#include "items/Item_Data.h"
#include "items/SlotScript.h"
#include "online/Chat_Game.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/rect.h"
#include "hud/UI_Player.h"
#include "player/Player_Status.h"

namespace quellmir::automation {

namespace net = platform::net;
namespace ui = platform::ui;
using platform::input::Key;
using platform::input::MouseButton;
using platform::log::sample;
using platform::scene::next_frame;
using platform::scene::Object;
using platform::scene::Routine;
using platform::scene::wait_seconds;
using Type = TypeGame::Item_Type;

namespace {

std::string pos_text(Vec3 p) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f,%.1f,%.1f", p.x, p.y, p.z);
    return b;
}

std::string item_name(TypeGame::ItemID id) { return std::string(TypeGame::name_of(id)); }

// The bag in a few characters: slots in use, items in all, and a hash of every slot's item
// and count, so a report shows whether anything in it changed between two moments.
std::string bag_text() {
    Inventory* inv = Inventory::In();
    if (!inv) return "none";
    int used = 0;
    long long items = 0;
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < Inventory::kSlotCount; ++i) {
        const Slot_Item* s = inv->slot(i);
        int32_t id = s ? static_cast<int32_t>(s->itemID) : 0;
        int32_t value = s ? s->itemValue : 0;
        if (s && !s->empty()) {
            ++used;
            items += value;
        }
        for (int32_t v : {id, value}) {
            h ^= static_cast<uint32_t>(v);
            h *= 16777619u;
        }
    }
    char b[64];
    std::snprintf(b, sizeof b, "%d:%lld:%08x", used, items, h);
    return b;
}

// A placed object: a networked copy of an item template (a building, a trap, a car).
const Item_Data* placed_item(const Object& o) {
    const auto* v = o.get<net::NetView>();
    if (!v || !v->is_networked() || o.parent()) return nullptr;
    return o.get<Item_Data>();
}

}  // namespace

std::vector<Key> BotPlayer::chat_keys(const std::string& text) {
    std::vector<Key> out{Key::Return};
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<Key>(static_cast<int>(Key::A) + (c - 'a')));
        if (c >= '0' && c <= '9') out.push_back(static_cast<Key>(static_cast<int>(Key::Digit0) + (c - '0')));
        if (c == ' ') out.push_back(Key::Space);
    }
    out.push_back(Key::Return);
    return out;
}

void BotPlayer::on_start() {
    rnd_.set_seed(seed);
    if (wander && keys) start_routine(play());
    if (gather && keys) start_routine(gather_round());
    every("report", kReportPeriodS, kReportPeriodS, [this] { report(); });
}

void BotPlayer::on_frame() { report_chat(); }

Vec2 BotPlayer::find_aim_spot() {
    auto& events = runtime().service<ui::EventSystem>();
    Vec2 size = events.screen_size();
    // A little above the middle: the ground a few metres ahead of the player.
    for (float dy = 0; dy < size.y * 0.3f; dy += 20)
        for (float dx : {0.0f, -60.0f, 60.0f, -120.0f, 120.0f}) {
            Vec2 p{size.x * 0.5f + dx, size.y * 0.55f + dy};
            if (!events.hit_test(p)) return p;
        }
    return {size.x * 0.5f, size.y * 0.55f};
}

std::optional<Vec2> BotPlayer::slot_centre(int32_t slot) const {
    Vec2 screen = runtime().service<ui::EventSystem>().screen_size();
    for (SlotScript* s : runtime().find_components<SlotScript>()) {
        if (s->slotNumber != slot || !s->object().active_in_hierarchy()) continue;
        if (auto r = ui::screen_rect(s->object(), screen)) return r->center();
    }
    return std::nullopt;
}

int32_t BotPlayer::find_slot(Type type, int32_t from, int32_t to) const {
    Inventory* inv = Inventory::In();
    if (!inv) return -1;
    for (int32_t i = from; i < to; ++i) {
        Slot_Item* s = inv->slot(i);
        if (!s || s->empty() || s->itemValue <= 0 || s->itemID == TypeGame::ItemID::Car0) continue;
        const Item_Data* item = inv->getItem(s->itemID);
        if (item && item->item_Type == type) return i;
    }
    return -1;
}

// The whole of the bot's play, one frame of input at a time; a step that finds the game not as
// it expects says so and moves on to the next.
Routine BotPlayer::play() {
    platform::input::ScriptedInput& k = *keys;
    co_await wait_seconds(kSettleS);
    aim_ = find_aim_spot();
    k.move_pointer(aim_);
    co_await next_frame();
    // Walking from the start; the things done once wait until the room is as full as asked.
    k.press(Key::W);
    while (static_cast<int>(net::network(runtime()).players().size()) < wait_players) co_await wait_seconds(0.1);
    k.release(Key::W);
    co_await next_frame();

    // The chat word fills the bag: building material without the chopping. It stays in the
    // field, so it is rubbed out before the field is left.
    for (Key key : chat_keys("vortwin")) {
        k.tap(key);
        co_await next_frame();
    }
    for (int i = 0; i < 7; ++i) {
        k.tap(Key::Backspace);
        co_await next_frame();
    }
    k.tap(Key::Escape);
    co_await next_frame();

    // A building from the bag onto hot-bar slot 5, by dragging, then placed in front.
    if (int32_t from = find_slot(Type::home, Inventory::kHotBarSlots, Inventory::kSlotCount); from < 0) {
        say("no building in the bag");
    } else {
        TypeGame::ItemID building = Inventory::In()->slot(from)->itemID;
        start_drag(from, kPlaceSlot);
        while (dragging_) co_await next_frame();
        Inventory* inv = Inventory::In();
        Slot_Item* hot = inv ? inv->slot(kPlaceSlot) : nullptr;
        if (!hot || hot->itemID != building) {
            say("could not drag " + item_name(building) + " to the hot bar");
        } else {
            k.tap(static_cast<Key>(static_cast<int>(Key::Digit1) + kPlaceSlot));
            co_await wait_seconds(0.3);
            k.tap(Key::Ctrl);
            co_await wait_seconds(0.1);
            bool placed = false;
            for (auto* v : runtime().find_components<net::NetView>()) {
                const Item_Data* item = placed_item(v->object());
                if (!item || !v->is_mine() || std::count(mine_.begin(), mine_.end(), v->id())) continue;
                mine_.push_back(v->id());
                placed = true;
                say("placed view=" + std::to_string(v->id()) + " item=" + item_name(item->item_ID));
            }
            if (!placed) say("placing " + item_name(building) + " spawned nothing");
        }
    }

    // One line to the room, typed into the chat.
    {
        std::string nick = net::network(runtime()).nickname();
        std::string line = "hello from " + nick;
        for (Key key : chat_keys(line)) {
            k.tap(key);
            co_await next_frame();
        }
        k.tap(Key::Escape);
        co_await next_frame();
    }

    // Then the round of a player: walk, now and then turn, jump, switch slots or eat.
    k.press(Key::W);
    Vec3 last_spot = player_position();
    for (;;) {
        float r = rnd_.value();
        // Against a rock, a wall or the edge of the map: turn away whatever else was drawn.
        Vec3 spot = player_position();
        bool stuck = glm::length(spot - last_spot) < kStuckMetres;
        last_spot = spot;
        if (r < 0.4f || stuck) {
            // Turning the view: the right-hand button's key held while the mouse moves.
            start_turn(turn_to_take(stuck));
            while (turning_) co_await next_frame();
        } else if (r < 0.6f) {
            k.press(Key::Space);
            co_await wait_seconds(0.2);
            k.release(Key::Space);
        } else if (r < 0.85f) {
            k.tap(static_cast<Key>(static_cast<int>(Key::Digit1) + rnd_.range(0, Inventory::kHotBarSlots)));
        } else {
            int32_t slot = find_slot(Type::food, 0, Inventory::kHotBarSlots);
            Inventory* inv = Inventory::In();
            if (slot >= 0 && inv) {
                TypeGame::ItemID food = inv->slot(slot)->itemID;
                int32_t before = inv->getValueItem(food);
                k.tap(static_cast<Key>(static_cast<int>(Key::Digit1) + slot));
                co_await wait_seconds(0.3);
                k.tap(Key::Ctrl);
                co_await wait_seconds(0.1);
                inv = Inventory::In();
                int32_t after_eating = inv ? inv->getValueItem(food) : before;
                if (after_eating < before)
                    say("ate item=" + item_name(food) + " left=" + std::to_string(after_eating));
            }
        }
        co_await wait_seconds(rnd_.range(0.8f, 2.5f));
    }
}

void BotPlayer::start_turn(float degrees) {
    // Set before the turn's first step, which comes later in the frame or in the next one.
    turning_ = true;
    start_routine(turn_view(degrees));
}

// The view turned by `degrees` (positive: to the right): the right-hand button's key held
// while the mouse moves, a few pixels a frame.
Routine BotPlayer::turn_view(float degrees) {
    platform::input::ScriptedInput& k = *keys;
    float dx = degrees < 0 ? -kTurnPixels : kTurnPixels;
    int frames = static_cast<int>(std::abs(degrees) / kTurnDegreesPerFrame);
    k.press(Key::Alt);
    Vec2 p = aim_;
    for (int i = 0; i < frames; ++i) {
        p.x += dx;
        k.move_pointer(p);
        co_await next_frame();
    }
    k.release(Key::Alt);
    k.move_pointer(aim_);
    turning_ = false;
}

void BotPlayer::start_drag(int32_t from, int32_t to) {
    // Set before the drag's first step, which comes later in the frame or in the next one.
    dragging_ = true;
    start_routine(drag_to_hot_bar(from, to));
}

// The bag opened, the slot's item dragged onto a hot-bar slot with the mouse, the bag closed.
Routine BotPlayer::drag_to_hot_bar(int32_t from, int32_t to) {
    platform::input::ScriptedInput& k = *keys;
    k.tap(Key::B);
    co_await wait_seconds(0.2);
    auto a = slot_centre(from), b = slot_centre(to);
    if (a && b) {
        k.move_pointer(*a);
        co_await next_frame();
        k.press(MouseButton::Left);
        co_await next_frame();
        for (int i = 1; i <= 10; ++i) {
            k.move_pointer(*a + (*b - *a) * (static_cast<float>(i) / 10));
            co_await next_frame();
        }
        k.release(MouseButton::Left);
        co_await next_frame();
    }
    k.tap(Key::B);
    k.move_pointer(aim_);
    co_await next_frame();
    dragging_ = false;
}

Vec3 BotPlayer::player_position() const {
    Inventory* inv = Inventory::In();
    Object* me = inv ? inv->player_.get() : nullptr;
    return me ? me->position() : Vec3(0, 0, 0);
}

float BotPlayer::turn_to_take(bool stuck) {
    float turn = rnd_.range(30.0f, 150.0f) * (rnd_.value() < 0.5f ? -1.0f : 1.0f);
    // Blocked, the way home may be the way into the obstacle (the bot's own building, placed
    // ahead of it): a wide turn first.
    if (stuck) return rnd_.range(100.0f, 180.0f) * (turn < 0 ? -1.0f : 1.0f);
    Object* me = nullptr;
    if (Inventory* inv = Inventory::In()) me = inv->player_.get();
    platform::Camera* cam = platform::Camera::main(runtime());
    UI_Player* hud = UI_Player::In();
    if (!me || !cam || !hud) return turn;
    // Far out, the way back to the middle of the map, so the bots stay where the others are.
    Vec3 p = me->position();
    if (std::abs(p.x) < kHomeShare * hud->Map_Size.x && std::abs(p.z) < kHomeShare * hud->Map_Size.y) return turn;
    Vec3 f = cam->object().forward();
    float heading = std::atan2(f.x, f.z) * kRad2Deg;
    float home = std::atan2(-p.x, -p.z) * kRad2Deg;
    // The view turns right (clockwise seen from above) for a positive look input.
    return std::remainder(home - heading, 360.0f);
}

void BotPlayer::report() {
    std::vector<int32_t> now;
    for (Player_Status* ps : runtime().find_components<Player_Status>()) {
        auto* v = ps->object().get<net::NetView>();
        if (!v || !v->is_networked()) continue;
        if (v->is_mine()) {
            say("me view=" + std::to_string(v->id()) + " at=" + pos_text(ps->object().position()) +
                " food=" + std::to_string(static_cast<int>(ps->player_food)) + " tool=" +
                std::to_string(ps->a_IntTool) + " hp=" + std::to_string(static_cast<int>(ps->player_hp)) +
                " score=" + std::to_string(static_cast<int>(ps->player_score)) + " bag=" + bag_text());
            continue;
        }
        now.push_back(v->id());
        say("sees actor=" + std::to_string(v->owner_actor()) + " view=" + std::to_string(v->id()) +
            " at=" + pos_text(ps->object().position()) + " nick=" + sample(ps->player_name));
    }
    for (auto* v : runtime().find_components<net::NetView>()) {
        const Item_Data* item = placed_item(v->object());
        if (!item || v->is_mine()) continue;
        now.push_back(v->id());
        say("sees placed view=" + std::to_string(v->id()) + " item=" + item_name(item->item_ID) +
            " of actor=" + std::to_string(v->owner_actor()));
    }
    for (int32_t id : seen_)
        if (std::find(now.begin(), now.end(), id) == now.end()) say("gone view=" + std::to_string(id));
    seen_ = std::move(now);
}

// Lines the chat panel shows that were not there before, oldest first.
void BotPlayer::report_chat() {
    Chat_Game* chat = Chat_Game::In();
    Object* panel = chat ? chat->panel_Chat.get() : nullptr;
    if (!panel) return;
    std::vector<platform::scene::ObjectRef> shown;
    std::vector<std::string> fresh;
    for (Object* line : panel->children()) {
        if (!line->active_self() || line->is_destroying()) continue;
        platform::scene::ObjectRef ref(line);
        shown.push_back(ref);
        if (std::find(lines_.begin(), lines_.end(), ref) != lines_.end()) continue;
        auto* t = line->get_in_children<ui::Text>(true);
        fresh.push_back(t ? t->text : std::string());
    }
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) say("chat line=" + sample(*it, 200));
    lines_ = std::move(shown);
}

}  // namespace quellmir::automation
