/*
 * Keeps the contact rows in one map keyed by tag, created on first use.
 */
#include "player/player_contacts.h"

#include <map>

namespace quellmir {

namespace {
std::map<std::string, PlayerContactRow, std::less<>>& rows() {
    static std::map<std::string, PlayerContactRow, std::less<>> r;
    return r;
}
}  // namespace

void define_player_contact(PlayerContactRow row) {
    std::string tag = row.tag;
    rows()[tag] = std::move(row);
}

// The pointer survives adding other tags, but not clear_player_contacts; redefining its tag
// changes the row in place.
const PlayerContactRow* find_player_contact(std::string_view tag) {
    auto it = rows().find(tag);
    return it == rows().end() ? nullptr : &it->second;
}

void clear_player_contacts() { rows().clear(); }

}  // namespace quellmir
