#pragma once
// The player's name as the preference "name" holds it and as it travels: the room server takes
// it as the nickname and the leaderboard as the name of every score. Both refuse more than
// kMaxNameBytes (a join with a longer nickname fails, and fails again on every try), and the
// leaderboard refuses text with control or bidirectional characters, so what is read back is
// made to fit: a name edited elsewhere (an old version, a hand-edited or damaged preference
// file) must not lock the player out.
#include <cstddef>
#include <string>

namespace quellmir::platform::prefs {
class Prefs;
}

namespace quellmir::online {

inline constexpr size_t kMaxNameBytes = 64;

// The stored name cleaned of what the servers refuse and cut to kMaxNameBytes at a character;
// "" when none is stored.
std::string stored_name(const platform::prefs::Prefs& prefs);

}  // namespace quellmir::online
