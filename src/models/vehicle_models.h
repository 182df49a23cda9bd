#pragma once
// The car: a body and a wheel, separate so that the car's wheel visuals can turn and steer
// the wheels.
namespace quellmir::models {

inline constexpr const char* kCarBody = "Car/Body";
inline constexpr const char* kCarWheel = "Car/Wheel";  // axle along x, centred on the origin
// Where the four wheels sit under the body: front left, front right, rear left, rear right.
inline constexpr float kCarWheelX = 0.85f, kCarWheelY = 0.38f, kCarWheelZ = 1.25f;

void register_vehicle_models();

}  // namespace quellmir::models
