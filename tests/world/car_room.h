#pragma once
// Peers of a game room with cars: the player room's peers (HUD, inventory, flat ground at
// y 0) with the car templates registered, and helpers to place a car, find its copies and
// get a player into it.
#include <gtest/gtest.h>

#include "content/car_template.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "player/player_room.h"
#include "world/CarDrive.h"
#include "world/Car_Status.h"

namespace quellmir::testing {

class CarRoom : public PlayerRoom {
public:
    int32_t id = 0;  // the networked-object identifier of the test's car

    void SetUp() override {
        PlayerRoom::SetUp();
        content::define_car_templates();
    }

    // Peer i places a car as the player's placement does: a network spawn by the bare name.
    Object* place_car(size_t i, Vec3 at = {0, 0.8f, 0}, Quat rot = Quat(1, 0, 0, 0)) {
        Runtime::Scope scope(*peers[i]->rt);
        return peers[i]->net->spawn(content::kCarTemplatePath, at, rot, 0, {});
    }
    static int32_t id_of(const Object* car) { return car->get<net::NetView>()->id(); }
    // Peer i's copy of the car with this networked-object identifier.
    Object* car_on(size_t i, int32_t id) {
        net::NetView* v = peers[i]->net->find_view(id);
        return v ? &v->object() : nullptr;
    }
    static CarDrive& drive(Object* car) { return *car->get<CarDrive>(); }
    static Car_Status& status(Object* car) { return *car->get<Car_Status>(); }
    static int32_t owner(Object* car) { return car->get<net::NetView>()->owner_actor(); }

    // A player spawned on peer i and standing at `at`, the owner's copy.
    Player_Status* player_at(size_t i, Vec3 at) {
        Player_Status* ps = spawn_player(i, 0, at);
        return ps;
    }
    // Presses E for one frame on peer i.
    void press_e(size_t i) {
        peers[i]->dev->tap(platform::input::Key::E);
        step();
    }
};

}  // namespace quellmir::testing
