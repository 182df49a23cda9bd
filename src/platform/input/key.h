#pragma once
// Keyboard keys the game and its automation can read. Backends translate their own key
// codes into these; keys outside this set are not reported.
#include <cstddef>
#include <optional>
#include <string_view>

namespace quellmir::platform::input {

// clang-format off
enum class Key {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Space, Return, Escape, Tab, Backspace,
    Left, Right, Up, Down,
    Shift, Ctrl, Alt,
};
// clang-format on

inline constexpr size_t kKeyCount = static_cast<size_t>(Key::Alt) + 1;

inline constexpr size_t key_index(Key k) { return static_cast<size_t>(k); }

// Lower-case names for scripts and logs: "a", "0", "space", "return", "left", "shift", ...
std::string_view key_name(Key k);
// The key of a name as key_name writes it (case-insensitive); none for anything else.
std::optional<Key> key_from_name(std::string_view name);

}  // namespace quellmir::platform::input
