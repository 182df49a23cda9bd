#pragma once
// Registers every template and scene of the game that exists so far, for the mains:
//
//   content::define_game_content();   // once, before the first scene loads
//   rt.load_scene_now(content::kSplashScene);

namespace quellmir::content {

void define_game_content();

}  // namespace quellmir::content
