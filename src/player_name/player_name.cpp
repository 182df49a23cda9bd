/*
 * Reads the preference "name" and returns it cleaned and cut to at most kMaxNameBytes.
 */
#include "player_name/player_name.h"

#include "platform/prefs/prefs.h"
#include "platform/text/shown_text.h"

namespace quellmir::online {

std::string stored_name(const platform::prefs::Prefs& prefs) {
    return platform::text::clean_shown_text(prefs.get_string("name"), kMaxNameBytes);
}

}  // namespace quellmir::online
