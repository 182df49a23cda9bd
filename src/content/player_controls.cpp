#include "content/player_controls.h"

// Filled by the movement work (walking, jumping, turning, stations, cars).
void add_player_controls(quellmir::platform::Object&) {}
