/*
 * Maps keys to their lower-case names and back through one table indexed by the enum value, so the
 * table and Key must keep the same order.
 */
#include "platform/input/key.h"

#include <array>

namespace quellmir::platform::input {
namespace {

// In the order of Key.
// clang-format off
constexpr std::array<std::string_view, kKeyCount> kNames = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "space", "return", "escape", "tab", "backspace",
    "left", "right", "up", "down",
    "shift", "ctrl", "alt",
};
// clang-format on

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view key_name(Key k) {
    size_t i = key_index(k);
    // A value cast from outside the enum's range yields "?" instead of reading past the table.
    return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::optional<Key> key_from_name(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        std::string_view n = kNames[i];
        // Equal lengths are required first, so name[j] stays in range and "up" cannot match a
        // longer name.
        if (n.size() != name.size()) continue;
        bool same = true;
        // Only the caller's characters are folded, as the table is already lower case; "Space"
        // matches "space".
        for (size_t j = 0; j < n.size() && same; ++j) same = lower(name[j]) == n[j];
        if (same) return static_cast<Key>(i);
    }
    return std::nullopt;
}

}  // namespace quellmir::platform::input
