#pragma once
// Physics layers of the game's content: masks for rays and contacts are built from these.
namespace quellmir::content {

inline constexpr int kDefaultLayer = 0;
inline constexpr int kGroundLayer = 8;  // terrain and what players stand on
inline constexpr int kPlayerLayer = 9;
// Shapes only the camera looks at (tree crowns): triggers that touch nothing, so nothing walks
// into, shoots at or chops them; the camera rig stands in front of them.
inline constexpr int kViewBlockerLayer = 10;

}  // namespace quellmir::content
