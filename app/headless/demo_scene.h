#pragma once
// The built-in "demo" scene the headless client runs while the game has no scenes of its own.

namespace quellmir::headless {

inline constexpr const char* kDemoScene = "demo";

// Registers the "demo" scene: a spinning object that logs its heading once a second and
// counts the runs in the preference store.
void define_demo_scene();

}  // namespace quellmir::headless
