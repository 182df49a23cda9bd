#pragma once
// Text that one client sends and other players see: nicknames, room names, leaderboard names.
// Such text must be valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF, no cut
// sequence) and free of characters that change how the text around it shows: C0 and C1
// controls and DEL (they break chat lines, logs and the leaderboard's records) and the
// bidirectional embeddings, overrides and isolates U+202A..U+202E, U+2066..U+2069 (they
// reverse what follows, so a name could pose as another or flip a whole list row).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quellmir::platform::text {

enum class TextFault { BadUtf8, Control, Bidi };

// What is wrong with `s` as shown text, or none when it may be shown as it is.
std::optional<TextFault> check_shown_text(std::string_view s);

// "is not UTF-8", "holds a control character", "holds a bidirectional control"
std::string_view fault_text(TextFault f);

// `s` with every invalid sequence and every refused character dropped, cut to at most
// `max_bytes` at a character boundary.
std::string clean_shown_text(std::string_view s, size_t max_bytes);

// The longest start of `s` of at most `max_bytes` that does not end inside a character.
// Only the cut is looked at: text that is not UTF-8 stays what it is.
std::string_view cut_at_character(std::string_view s, size_t max_bytes);

}  // namespace quellmir::platform::text
