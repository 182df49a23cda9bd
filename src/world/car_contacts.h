#pragma once
// What touching a car does to it, one row per tag of the other object. The car shows its hit
// effect by itself; damage from what other modules bring (bullets, bots) is registered with
// those modules' content, so the car needs none of their headers. A tag with no row does
// nothing. Rows run only on the peer that owns the car: its health is the one that travels.
#include <functional>
#include <string>
#include <string_view>

namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class Car_Status;

struct CarContactRow {
    std::string tag;
    // Once, when the other first overlaps one of the car's colliders; step_s is the physics
    // step length. The row lowers hp and calls UpDateHP itself.
    std::function<void(Car_Status& car, platform::physics::Collider& other, float step_s)> enter_owner;
};

// Process-wide, like templates. A second row for a tag replaces the first.
void define_car_contact(CarContactRow row);
const CarContactRow* find_car_contact(std::string_view tag);
void clear_car_contacts();  // tests

// The player's contact row for cars, registered with the player's contact table: a car of
// another owner hurts the player it touches by its atk per second, on the player's own peer,
// while it goes faster than 10.
void define_car_player_contact();

}  // namespace quellmir
