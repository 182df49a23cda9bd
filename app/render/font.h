#pragma once
// The interface font: DejaVu Sans baked once at start into a signed-distance atlas with
// stb_truetype, so text stays sharp at every size from one texture. Layout (UTF-8 decoding,
// kerning, wrapping, the nine alignments) is plain CPU work and is tested without GL.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/math.h"

namespace quellmir::app::render {

// A rectangle in screen pixels, origin at the bottom left, +y up (the interface's convention).
struct PxRect {
    Vec2 min{0, 0};
    Vec2 max{0, 0};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

enum class Align { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

struct Glyph {
    Vec2 uv_min{0, 0}, uv_max{0, 0};  // in the atlas
    Vec2 offset{0, 0};  // top-left corner from the pen on the baseline, bake pixels, +y down
    Vec2 size{0, 0};    // bake pixels
    float advance = 0;  // bake pixels
};

struct GlyphQuad {
    PxRect rect;
    Vec2 uv_min, uv_max;  // uv_min at rect.min (bottom left)
};

// Decodes UTF-8; a malformed byte becomes U+FFFD and decoding goes on with the next byte.
std::u32string decode_utf8(std::string_view s);

class Font {
public:
    static constexpr float kBakePx = 40.0f;   // glyphs are baked at this pixel height
    static constexpr int kPadding = 5;        // pixels of distance field about each glyph
    static constexpr uint8_t kOnEdge = 180;   // atlas value at the outline
    static const char* const kDefaultPath;    // DejaVu Sans as Debian installs it

    // Reads the font file and bakes the atlas. False with a reason.
    bool load(const std::string& path, std::string& error);

    int atlas_width() const { return atlas_w_; }
    int atlas_height() const { return atlas_h_; }
    const std::vector<uint8_t>& atlas() const { return atlas_; }  // one byte per texel
    // A texel that reads fully inside: plain quads sample it to draw solid colour.
    Vec2 white_uv() const { return white_uv_; }
    // A texel that reads empty: a sprite that shows nothing.
    Vec2 clear_uv() const { return clear_uv_; }

    const Glyph& glyph(char32_t c) const;  // '?' for characters the atlas lacks
    bool has_glyph(char32_t c) const { return glyphs_.count(c) != 0; }
    float kerning(char32_t a, char32_t b) const;  // bake pixels
    float ascent() const { return ascent_; }      // bake pixels above the baseline
    float line_height() const { return line_h_; } // bake pixels from baseline to baseline

    // Width in pixels of one line of text at `size_px`.
    float measure(std::u32string_view line, float size_px) const;
    // Lines after wrapping at spaces to `max_width` (0: no wrapping); '\n' always breaks.
    std::vector<std::u32string> wrap(std::u32string_view text, float size_px, float max_width) const;
    // Quads of the text placed in `box` by `align`, wrapped to the box's width.
    std::vector<GlyphQuad> layout(std::string_view utf8, float size_px, const PxRect& box, Align align) const;

private:
    std::vector<uint8_t> file_;
    std::vector<uint8_t> info_;  // stbtt_fontinfo, kept opaque here
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::vector<uint8_t> atlas_;
    int atlas_w_ = 0, atlas_h_ = 0;
    Vec2 white_uv_{0, 0}, clear_uv_{0, 0};
    float ascent_ = 0, line_h_ = 0, bake_scale_ = 0;
};

}  // namespace quellmir::app::render
