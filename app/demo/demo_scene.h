#pragma once
// "demo": a small world to look at before the game's own scenes exist, and the fixed scene the
// window tests photograph: terrain, trees, rocks, a sun and a camera.
namespace quellmir::app::demo {

// Registers the scene "demo" with the scene catalogue (idempotent).
void register_demo_scene();

}  // namespace quellmir::app::demo
