#include "world/car_contacts.h"

#include <map>

#include "platform/net/net_view.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"
#include "player/player_contacts.h"
#include "world/Car_Status.h"

namespace quellmir {

namespace {
std::map<std::string, CarContactRow, std::less<>>& rows() {
    static std::map<std::string, CarContactRow, std::less<>> r;
    return r;
}
}  // namespace

void define_car_contact(CarContactRow row) {
    std::string tag = row.tag;
    rows()[tag] = std::move(row);
}

const CarContactRow* find_car_contact(std::string_view tag) {
    auto it = rows().find(tag);
    return it == rows().end() ? nullptr : &it->second;
}

void clear_car_contacts() { rows().clear(); }

namespace {
// Runs on the player's owning peer, on entering and once per step while the car stays.
void hurt_by_car(Player_Status& player, platform::physics::Collider& other, float step_s) {
    // The car's colliders sit on its root or below it.
    Car_Status* car = other.object().get_in_parent<Car_Status>();
    const auto* car_view = car ? platform::net::net_view(*car) : nullptr;
    const auto* player_view = platform::net::net_view(player);
    if (!car || !car_view || !player_view) return;  // a template error: every car has both
    if (car_view->owner_actor() == player_view->owner_actor()) return;  // the driver's own car
    if (!(car->speed > Car_Status::kHitSpeed)) return;
    player.player_hp -= car->atk * step_s;
}
}  // namespace

void define_car_player_contact() {
    define_player_contact({"Car", nullptr,
                           [](Player_Status& p, platform::physics::Collider& c) {
                               hurt_by_car(p, c, p.runtime().fixed_step());
                           },
                           hurt_by_car});
}

}  // namespace quellmir
