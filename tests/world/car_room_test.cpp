// Cars in a room of two loopback peers: placing, getting in (ownership moves, the driver is
// seated on every peer), driving seen from the other peer, the taken-car rule, getting out,
// the parking check, damage only on the owner's peer, what a non-owner's copy runs, the touch
// controls in a car, and the contact with players.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/params.h"
#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/physics/collider.h"
#include "platform/physics/wheel_collider.h"
#include "player/player_contacts.h"
#include "world/car_contacts.h"
#include "world/car_room.h"

namespace quellmir::testing {
namespace {

using platform::input::Key;
namespace physics = platform::physics;

constexpr size_t A = 0, B = 1;

class Cars : public CarRoom {
public:
    // Two peers in a room; A places a car at the origin and it settles, parked.
    void SetUp() override {
        CarRoom::SetUp();
        add_peer(false);
        add_peer(touch_b);
        into_room();
        Object* car = place_car(A);
        ASSERT_NE(car, nullptr);
        id = id_of(car);
        ASSERT_TRUE(step_until([&] { return car_on(B, id) != nullptr; }));
        step_seconds(1.5);
    }
    Object* car(size_t i) { return car_on(i, id); }
    // The owner's copy of a player of peer i standing beside the car, seen on both peers.
    Player_Status* walker(size_t i, Vec3 at = {3, 0, 0}) {
        Player_Status* ps = player_at(i, at);
        size_t other = i == A ? B : A;
        EXPECT_TRUE(step_until([&] { return copy_on(other, i) != nullptr; }));
        step(10);  // the sensor sees the car
        return ps;
    }
    int32_t dive(Player_Status* ps) { return ps->anim->GetInteger(anim_param::kDive); }
    Vec3 seat(size_t i) { return status(car(i)).sit0->position(); }
    bool seated(size_t on, size_t owner) {
        Player_Status* ps = copy_on(on, owner);
        return ps && ps->Car == car(on) && glm::length(ps->object().position() - seat(on)) < 1e-4f &&
               !ps->coll_Mass->enabled();
    }
    // B's player gets into A's car with E.
    Player_Status* b_drives() {
        Player_Status* ps = walker(B);
        press_e(B);
        step(5);
        return ps;
    }

    bool touch_b = false;
};

TEST_F(Cars, APlacedCarStandsOnItsWheelsParkedOnEveryPeer) {
    for (size_t i : {A, B}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(drive(car(i)).handbrake) << "parked within its first second";
        EXPECT_EQ(owner(car(i)), peers[A]->net->local_actor());
        EXPECT_NEAR(car(i)->position().y, 0, 0.1f) << "on the ground";
        EXPECT_FLOAT_EQ(status(car(i)).hp, 600);
    }
    for (auto* w : car(A)->get_all_in_children<physics::WheelCollider>()) EXPECT_TRUE(w->is_grounded());
    EXPECT_TRUE(car(B)->get<physics::Body>()->kinematic) << "a copy is placed by the network";
    EXPECT_FALSE(car(A)->get<physics::Body>()->kinematic);
}

TEST_F(Cars, GettingInTakesOwnershipSeatsTheDriverOnBothPeersAndTheOtherPeerSeesItDrive) {
    Player_Status* ps = b_drives();
    EXPECT_EQ(dive(ps), id);
    for (size_t i : {A, B}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(owner(car(i)), peers[B]->net->local_actor());
        EXPECT_FALSE(drive(car(i)).handbrake);
        EXPECT_TRUE(seated(i, B));
    }
    EXPECT_FALSE(car(B)->get<physics::Body>()->kinematic) << "the driver's peer simulates the car";
    EXPECT_TRUE(car(A)->get<physics::Body>()->kinematic);

    Vec3 start = car(A)->position();
    peers[B]->dev->press(Key::W);
    step_seconds(4);
    EXPECT_GT(drive(car(B)).speed, 20) << "km/h";
    EXPECT_GT(glm::length(car(B)->position() - start), 8);
    EXPECT_LT(glm::length(car(A)->position() - car(B)->position()), 3) << "the other peer sees it move";
    EXPECT_GT(status(car(A)).speed, 5) << "and measures its speed from what it sees";
    for (size_t i : {A, B}) EXPECT_TRUE(seated(i, B)) << i;
    // Every few seconds the owner checks for a driver: one sits in it, so it keeps going.
    EXPECT_FALSE(drive(car(B)).handbrake);
}

TEST_F(Cars, AnotherPlayerCannotEnterATakenCarNorTheDriverTwice) {
    b_drives();
    Player_Status* a = walker(A, {-3, 0, 0});
    press_e(A);
    step(5);
    EXPECT_EQ(dive(a), -1);
    EXPECT_EQ(owner(car(A)), peers[B]->net->local_actor());
    EXPECT_TRUE(a->coll_Mass->enabled());
}

TEST_F(Cars, GettingOutLiftsTheDriverAndParksTheCarOnEveryPeer) {
    Player_Status* ps = b_drives();
    peers[B]->dev->press(Key::W);
    step_seconds(2);
    peers[B]->dev->release(Key::W);
    float y = ps->object().position().y;
    press_e(B);
    EXPECT_NEAR(ps->object().position().y, y + 3, 0.2f);
    EXPECT_EQ(dive(ps), -1);
    step(5);
    for (size_t i : {A, B}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(drive(car(i)).handbrake);
        Player_Status* copy = copy_on(i, B);
        EXPECT_FALSE(copy->Car);
        EXPECT_TRUE(copy->coll_Mass->enabled());
    }
    step_seconds(3);
    EXPECT_LT(glm::length(car(B)->get<physics::Body>()->velocity), 0.1f) << "a parked car stops";
}

TEST_F(Cars, ACarNobodySitsInIsParkedByItsOwnerWithinTwoSeconds) {
    drive(car(A)).handbrake = false;  // released, though nobody got in
    double parked_after = -1;
    for (double t = 0; t < 3; t += kDt) {
        step();
        if (drive(car(A)).handbrake) {
            parked_after = t;
            break;
        }
    }
    EXPECT_GE(parked_after, 0);
    EXPECT_LE(parked_after, 2.0 + kDt);
    // The other peer learns it from the driving stream.
    EXPECT_TRUE(step_until([&] { return drive(car(B)).handbrake; }, 1));
}

TEST_F(Cars, ADestroyedDriverParksTheCarOnEveryPeer) {
    Player_Status* ps = b_drives();
    {
        Runtime::Scope s(*peers[B]->rt);
        peers[B]->net->destroy(&ps->object());
    }
    ASSERT_TRUE(step_until([&] { return copy_on(A, B) == nullptr; }));
    EXPECT_TRUE(drive(car(A)).handbrake);
    EXPECT_TRUE(drive(car(B)).handbrake);
}

// A bullet of the test: a trigger ball tagged "Amm" that costs a car 50 on the car's owner.
class TestBullet : public platform::Component {};

TEST_F(Cars, ABulletDamagesACarOnlyOnItsOwnersPeer) {
    define_car_contact({"Amm", [](Car_Status& c, physics::Collider& other, float) {
                            if (!other.object().get<TestBullet>()) return;
                            c.hp -= 50;
                            c.runtime().destroy(&other.object());
                            c.UpDateHP();
                        }});
    Object* bullets[2] = {};
    for (size_t i : {A, B}) {
        Runtime::Scope s(*peers[i]->rt);
        Object& b = peers[i]->rt->create("Bullet");
        b.set_tag("Amm");
        b.set_position(car(i)->position() + Vec3(0, 0.9f, 0));
        b.add<physics::SphereCollider>().is_trigger = true;
        b.add<TestBullet>();
        bullets[i] = &b;
    }
    step(2);
    EXPECT_FLOAT_EQ(status(car(A)).hp, 550);
    EXPECT_FALSE(peers[A]->rt->find("Bullet")) << "spent on the owner's peer";
    EXPECT_TRUE(peers[B]->rt->find("Bullet")) << "passes the copy by";
    EXPECT_TRUE(bullets[B]);
    EXPECT_TRUE(step_until([&] { return status(car(B)).hp == 550; }, 1)) << "the owner's hp travels";
    clear_car_contacts();
}

TEST_F(Cars, ANonOwnerRunsOnlyTheSteerEasingAndTheWheelSpin) {
    Player_Status* ps = b_drives();
    (void)ps;
    peers[B]->dev->press(Key::W);
    peers[B]->dev->press(Key::D);
    step_seconds(1);
    CarDrive& copy = drive(car(A));
    ASSERT_TRUE(step_until([&] { return copy.steering == 30 && copy.throttle == 1; }, 1));
    auto turn = car(A)->get_all_in_children<physics::WheelCollider>();
    for (auto& w : copy.turnWheel) w->steer_angle = 0;
    // What A's copy kept from the time A owned the car (parked): nothing here may change it.
    std::vector<std::pair<float, float>> torques;
    for (auto* w : turn) torques.emplace_back(w->motor_torque, w->brake_torque);
    float speed = copy.speed;
    // One physics step on A only: the steer eases once (0 -> 6), not twice as on the owner.
    peers[A]->rt->tick(Runtime::kFixedStep);
    EXPECT_NEAR(copy.turnWheel[0]->steer_angle, 6, 1e-3);
    for (size_t i = 0; i < turn.size(); ++i) {
        EXPECT_EQ(turn[i]->motor_torque, torques[i].first) << "no torques on a copy";
        EXPECT_EQ(turn[i]->brake_torque, torques[i].second);
    }
    EXPECT_EQ(copy.speed, speed) << "the forward speed is the owner's to measure";
    // The owner's wheels, by contrast, drive.
    EXPECT_GT(drive(car(B)).driveWheel[0]->motor_torque, 1);
    // The copy's wheels turn with the motion the network shows: its wheel models spin too.
    EXPECT_GT(copy.driveWheel[0]->rpm(), 10);
}

TEST_F(Cars, OnlyAnotherOwnersCarAboveTenHurtsAPlayer) {
    b_drives();  // B owns the car now
    Player_Status* a = walker(A, {0, 0, 8});
    physics::Collider* volume = car(A)->find_child("HitVolume")->get<physics::Collider>();
    const PlayerContactRow* row = find_player_contact("Car");
    ASSERT_NE(row, nullptr);
    struct Case {
        float speed, loss;
    };
    for (Case c : {Case{10, 0}, Case{10.01f, 600 * 0.02f}, Case{40, 600 * 0.02f}}) {
        SCOPED_TRACE(c.speed);
        status(car(A)).speed = c.speed;
        float hp = a->player_hp;
        row->stay_owner(*a, *volume, 0.02f);
        EXPECT_NEAR(hp - a->player_hp, c.loss, 1e-4);
        a->player_hp = hp;
    }
    // The driver's own car never hurts him.
    Player_Status* b = copy_on(B, B);
    physics::Collider* own = car(B)->find_child("HitVolume")->get<physics::Collider>();
    status(car(B)).speed = 40;
    float hp = b->player_hp;
    row->enter_owner(*b, *own);
    row->stay_owner(*b, *own, 0.02f);
    EXPECT_EQ(b->player_hp, hp);
}

// The whole road: a player crafts nothing here but holds a car, places it from the hand,
// another player drives it away, and the first sees it go with the driver in it.
class ByHand : public CarRoom {};

TEST_F(ByHand, APlayerPlacesTheCarAnotherDrivesItAndTheFirstSeesItGo) {
    add_peer();
    add_peer();
    into_room();
    Player_Status* a = player_at(A, {0, 0, 0});
    Player_Status* b = player_at(B, {-4, 0, 3});
    ASSERT_TRUE(step_until([&] { return copy_on(A, B) && copy_on(B, A); }));
    {
        Runtime::Scope s(*peers[A]->rt);
        peers[A]->inventory->addItem(ID::Car0, 1);
    }
    a->anim->SetInteger(anim_param::kIntTool, static_cast<int32_t>(ID::Car0));
    step();
    peers[A]->dev->tap(Key::Ctrl);  // Fire1 places the held car
    step();
    auto cars = peers[A]->rt->find_components<CarDrive>();
    ASSERT_EQ(cars.size(), 1u);
    id = id_of(&cars[0]->object());
    ASSERT_TRUE(step_until([&] { return car_on(B, id) != nullptr; }));
    step_seconds(1.5);
    EXPECT_TRUE(drive(car_on(A, id)).handbrake);
    EXPECT_EQ(peers[A]->inventory->getValueItem(ID::Car0), 0);

    press_e(B);
    step(5);
    ASSERT_EQ(b->anim->GetInteger(anim_param::kDive), id);
    Vec3 start = car_on(A, id)->position();
    peers[B]->dev->press(Key::W);
    peers[B]->dev->press(Key::A);
    step_seconds(3);
    Object* seen = car_on(A, id);
    EXPECT_GT(glm::length(seen->position() - start), 5) << "A sees the car move";
    Player_Status* driver = copy_on(A, B);
    EXPECT_EQ(driver->Car, seen);
    EXPECT_LT(glm::length(driver->object().position() - status(seen).sit0->position()), 1e-4f)
        << "and the driver in its seat";
    EXPECT_LT(std::fabs(std::fabs(glm::dot(driver->object().rotation(), seen->rotation())) - 1), 1e-5f);
}

class TouchCars : public Cars {
public:
    void SetUp() override {
        touch_b = true;
        Cars::SetUp();
    }
    void press(const std::string& name) {
        Object* o = &peers[B]->controls().button(name)->object();
        auto r = ui::screen_rect(*o, peers[B]->rt->service<ui::EventSystem>().screen_size());
        peers[B]->dev->touch_down(7, r->center());
        step();
        peers[B]->dev->touch_up(7);
        step();
    }
    platform::controls::Controls& c() { return peers[B]->controls(); }
};

TEST_F(TouchCars, TheCarButtonOffersTheCarTakesThePlayerInAndSwitchesTheControls) {
    Player_Status* ps = walker(B);
    step_seconds(1.1);
    EXPECT_TRUE(c().is_enabled("Car")) << "a car is in range";
    press("Car");
    step(2);
    ASSERT_EQ(dive(ps), id);
    EXPECT_FALSE(c().is_enabled("Jump"));
    EXPECT_TRUE(c().is_enabled("Boot"));
    EXPECT_FALSE(c().is_enabled("Drift")) << "nothing offers drifting on a touch screen";
    c().enable("Jump");  // switched elsewhere: the seated step switches it back every frame
    step();
    EXPECT_FALSE(c().is_enabled("Jump"));

    // The stick drives.
    auto* stick = c().joystick("Move");
    ui::Rect r = *ui::screen_rect(stick->object(), peers[B]->rt->service<ui::EventSystem>().screen_size());
    peers[B]->dev->touch_down(3, r.center());
    step();
    peers[B]->dev->touch_move(3, r.center() + Vec2(0, 0.5f * r.height()));
    step(3);
    EXPECT_NEAR(drive(car(B)).throttle, 1, 1e-3);
    peers[B]->dev->touch_up(3);
    step(2);

    press("Car");
    step(2);
    EXPECT_EQ(dive(ps), -1);
    EXPECT_TRUE(c().is_enabled("Jump"));
    EXPECT_TRUE(c().is_enabled("Atk"));
    EXPECT_FALSE(c().is_enabled("Boot"));
    EXPECT_FALSE(c().is_enabled("Drift"));
    // Walked away, the button goes within the second.
    ps->object().set_position({40, 0, 40});
    step_seconds(1.2);
    EXPECT_FALSE(c().is_enabled("Car"));
}

}  // namespace
}  // namespace quellmir::testing
