#pragma once
// "world_demo" and "world_demo_night" (the same world after dusk): a small world to look at before the
// game's own scenes exist, and the fixed scenes the window tests photograph: terrain, water,
// trees, rocks, a sun and a camera.
namespace quellmir::app::demo {

// Registers both scenes with the scene catalogue (idempotent).
void register_demo_scene();

}  // namespace quellmir::app::demo
