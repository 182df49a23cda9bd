#pragma once
// The bot position text: every bot's x, y and z in one string, each coordinate written with
// one decimal and its last three characters (digit, point, digit) replaced by one code
// character, with no separators. Pure functions, shared by the director's stream, the
// benchmark and the fuzz target.
//
//   (12.34, 0.5, -5.02)  ->  "12.3" "0.5" "-5.0"  ->  '1' 0x17 | 0x05 | '-' 0x3F   (5 characters)
//
// The text is a byte string: every character the writer makes is below 0x71, so one byte is one
// character. A reader treats every byte as one character; bytes that are neither digits, minus
// signs, points nor codes (anything a damaged or hostile peer may send) end up in pieces that are
// not numbers, and the send is refused.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace quellmir::bot_stream {

// The 100 digit-pair codes. Pair n (0 to 99) is the text "i.j" with n = 10 i + j; its code is
// the running value of the table's construction, which skips every character a written number
// can hold (space, minus, point, the digits): codes 0-31, 33-44, 47 and 58-112.
struct DigitPairCode {
    static constexpr int kPairs = 100;
    static constexpr int kNone = -1;

    std::array<char, kPairs> code_of{};  // pair number -> code character
    std::array<int8_t, 256> pair_of{};   // byte -> pair number, or kNone for a byte that is no code

    DigitPairCode();
    bool is_code(char c) const { return pair_of[static_cast<uint8_t>(c)] != kNone; }
    // The shared instance; both sides build the same table.
    static const DigitPairCode& table();
};

// The director's dic (pair text -> one-character code text) and dic2 (its inverse), 100 entries each.
void fill_tables(std::map<std::string, std::string>& dic, std::map<std::string, std::string>& dic2);

// The coordinate to the nearest tenth in fixed point with one decimal and a point, whatever the
// device's regional settings ("12.3", "-5.0", "0.5", "123.5"). A value that is not finite is
// written as 0.0: one bad position must not spoil every other bot's.
std::string write_number(float v);
// write_number with its final pair replaced by the pair's code.
void append_coded(std::string& out, float v, const DigitPairCode& code = DigitPairCode::table());
// The whole text: for each position in order, x then y then z.
std::string encode(std::span<const Vec3> positions, const DigitPairCode& code = DigitPairCode::table());

// Every code character put back as its pair text; other characters stay where they are.
std::string expand(std::string_view text, const DigitPairCode& code = DigitPairCode::table());

// The split of the expanded text by the pattern (-?\d+\.\d{1}), keeping each matched number as a
// piece and whatever lies between matches as pieces of its own, empty pieces dropped. Written as
// one linear scan rather than a regular-expression engine: a peer's text of tens of thousands of
// digits would exhaust the stack of a backtracking matcher.
std::vector<std::string> split(std::string_view expanded);

// A piece read as a float: only a whole written number (-?\d+\.\d) that gives a finite value.
std::optional<float> read_piece(std::string_view piece);
// The positions the pieces give, when there are exactly 3 x `expected` of them and every one is
// a number; none otherwise.
std::optional<std::vector<Vec3>> read_positions(const std::vector<std::string>& pieces, size_t expected);

// What a reader makes of one received text.
struct Decoded {
    std::vector<std::string> pieces;  // the split, what the director keeps in `floats`
    // The positions, when the text holds exactly 3 x `expected` numbers and nothing else.
    std::optional<std::vector<Vec3>> positions;
};
Decoded decode(std::string_view text, size_t expected, const DigitPairCode& code = DigitPairCode::table());

}  // namespace quellmir::bot_stream
