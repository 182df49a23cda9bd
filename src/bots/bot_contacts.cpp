/*
 * Keeps the bot contact rows in one map, keyed by tag, for registration and lookup.
 */
#include "bots/bot_contacts.h"

#include <map>

namespace quellmir {

namespace {
std::map<std::string, BotContactRow, std::less<>>& rows() {
    static std::map<std::string, BotContactRow, std::less<>> r;
    return r;
}
}  // namespace

void define_bot_contact(BotContactRow row) {
    std::string tag = row.tag;
    rows()[tag] = std::move(row);
}

// The pointer survives the adding of other tags, but not clear_bot_contacts.
const BotContactRow* find_bot_contact(std::string_view tag) {
    auto it = rows().find(tag);
    return it == rows().end() ? nullptr : &it->second;
}

void clear_bot_contacts() { rows().clear(); }

}  // namespace quellmir
