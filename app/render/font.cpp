/*
 * Turns a font file into one texture of distance fields and places text from it as textured quads.
 * load bakes the glyphs and fills the map that the const methods read, so a successful load comes
 * first. layout decodes the bytes, has wrap split them into lines by measured width, then walks a
 * pen along each line. Metrics stay in bake pixels until size_px / kBakePx scales them, which lets
 * one atlas serve every text size.
 */
#include "app/render/font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace quellmir::app::render {
namespace {

constexpr int kAtlasWidth = 1024;

// What the atlas holds: Latin with its supplements, Greek and Cyrillic (players name
// themselves and their rooms in many scripts), common punctuation, and the replacement mark.
const std::pair<char32_t, char32_t> kRanges[] = {
    {0x20, 0x7e}, {0xa0, 0x17f}, {0x370, 0x3ff}, {0x400, 0x4ff}, {0x2010, 0x2027}, {0x20ac, 0x20ac}, {0xfffd, 0xfffd},
};

const stbtt_fontinfo* info_of(const std::vector<uint8_t>& v) { return reinterpret_cast<const stbtt_fontinfo*>(v.data()); }

}  // namespace

const char* const Font::kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length, and 0 marks a stray continuation or
        // invalid byte. For C3 A9 the length is 2, the lead leaves 3, and (3 << 6) | 0x29 gives
        // U+00E9.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xc0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode are malformed too.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))) ok = false;
        if (!ok) {
            out.push_back(0xfffd);
            // Only one byte is skipped, so a rejected sequence can give several marks: the
            // surrogate ED A0 80 becomes three, as A0 and 80 cannot lead.
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
    return out;
}

bool Font::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the font " + path;
        return false;
    }
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The stb_truetype info keeps a pointer into file_, so those bytes must stay in place for as
    // long as kerning uses info_.
    info_.assign(sizeof(stbtt_fontinfo), 0);
    auto* info = reinterpret_cast<stbtt_fontinfo*>(info_.data());
    int offset = stbtt_GetFontOffsetForIndex(file_.data(), 0);
    if (offset < 0 || !stbtt_InitFont(info, file_.data(), offset)) {
        error = "not a font file: " + path;
        return false;
    }
    bake_scale_ = stbtt_ScaleForPixelHeight(info, kBakePx);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
    ascent_ = asc * bake_scale_;
    // desc is negative, being below the baseline, so asc - desc is the full height. The scale
    // makes that kBakePx, so a line is 40 pixels plus the scaled gap.
    line_h_ = (asc - desc + gap) * bake_scale_;

    // Make every glyph's distance field, then pack them on shelves, tallest first.
    struct Baked {
        char32_t c;
        int w, h, xoff, yoff;
        float advance;
        std::vector<uint8_t> px;
    };
    std::vector<Baked> baked;
    // 180 / 5 = 36 levels per pixel, so the field falls from 180 at the outline to 0 at the
    // padding's outer edge.
    const float dist_scale = static_cast<float>(kOnEdge) / kPadding;
    for (auto [lo, hi] : kRanges) {
        for (char32_t c = lo; c <= hi; ++c) {
            int gi = stbtt_FindGlyphIndex(info, static_cast<int>(c));
            // Index 0 means the font lacks the character. Leaving it out lets glyph() fall back,
            // while the space is kept regardless for its advance.
            if (gi == 0 && c != 0x20) continue;
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(info, gi, &adv, &lsb);
            Baked b{c, 0, 0, 0, 0, adv * bake_scale_, {}};
            // The returned size and offsets include the padding, so quads built from them also
            // cover the field outside the outline.
            unsigned char* sdf = stbtt_GetGlyphSDF(info, bake_scale_, gi, kPadding, kOnEdge, dist_scale, &b.w, &b.h,
                                                   &b.xoff, &b.yoff);
            if (sdf) {
                b.px.assign(sdf, sdf + static_cast<size_t>(b.w) * b.h);
                stbtt_FreeSDF(sdf, nullptr);
            } else {
                b.w = b.h = 0;  // blank glyphs (space) have no bitmap
            }
            baked.push_back(std::move(b));
        }
    }
    std::vector<size_t> order(baked.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices rather than glyphs, so places[k] still belongs to baked[k].
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return baked[a].h > baked[b].h; });

    struct Place {
        int x, y;
    };
    std::vector<Place> places(baked.size());
    // Starting shelf_h at 4 puts the second shelf at y = 6 or lower, clear of both reserved blocks
    // even though it starts at x = 1.
    int x = 10, y = 1, shelf_h = 4;  // texels 0-3 are the solid block, 5-8 the clear one
    for (size_t k : order) {
        const Baked& b = baked[k];
        // The extra texel keeps a gap between neighbours, so linear filtering does not mix them.
        // At x = 1000 a glyph 30 wide needs 1031 and moves to a new shelf.
        if (x + b.w + 1 > kAtlasWidth) {
            x = 1;
            y += shelf_h + 1;
            shelf_h = 0;
        }
        places[k] = {x, y};
        x += b.w + 1;
        shelf_h = std::max(shelf_h, b.h);
    }
    atlas_w_ = kAtlasWidth;
    // The width is fixed and the height doubles until the last shelf fits: y = 200 with a shelf of
    // 50 needs 251 rows and gets 256.
    atlas_h_ = 64;
    while (atlas_h_ < y + shelf_h + 1) atlas_h_ *= 2;
    atlas_.assign(static_cast<size_t>(atlas_w_) * atlas_h_, 0);
    for (int yy = 0; yy < 4; ++yy)
        for (int xx = 0; xx < 4; ++xx) atlas_[static_cast<size_t>(yy) * atlas_w_ + xx] = 255;
    // Both points lie on a texel corner inside their block, so even linear filtering reads four
    // equal texels.
    white_uv_ = {2.0f / atlas_w_, 2.0f / atlas_h_};
    clear_uv_ = {7.0f / atlas_w_, 2.0f / atlas_h_};

    glyphs_.clear();
    for (size_t k = 0; k < baked.size(); ++k) {
        const Baked& b = baked[k];
        for (int row = 0; row < b.h; ++row)
            std::copy_n(b.px.data() + static_cast<size_t>(row) * b.w, b.w,
                        atlas_.data() + static_cast<size_t>(places[k].y + row) * atlas_w_ + places[k].x);
        Glyph g;
        // Atlas rows go down the image; v grows with them, so the glyph's top is uv_min.y.
        g.uv_min = {static_cast<float>(places[k].x) / atlas_w_, static_cast<float>(places[k].y) / atlas_h_};
        g.uv_max = {static_cast<float>(places[k].x + b.w) / atlas_w_, static_cast<float>(places[k].y + b.h) / atlas_h_};
        g.offset = {static_cast<float>(b.xoff), static_cast<float>(b.yoff)};
        g.size = {static_cast<float>(b.w), static_cast<float>(b.h)};
        g.advance = b.advance;
        glyphs_[b.c] = g;
    }
    // glyph() ends its fallbacks at the question mark, so a font without one is refused here.
    if (!glyphs_.count(U'?')) {
        error = "the font has no question mark";
        return false;
    }
    return true;
}

// Tries the character, then U+FFFD, then the question mark. On an empty map at() throws, so call
// it only after loading.
const Glyph& Font::glyph(char32_t c) const {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    if (auto r = glyphs_.find(0xfffd); r != glyphs_.end()) return r->second;
    return glyphs_.at(U'?');
}

float Font::kerning(char32_t a, char32_t b) const {
    if (info_.empty()) return 0;
    return stbtt_GetCodepointKernAdvance(info_of(info_), static_cast<int>(a), static_cast<int>(b)) * bake_scale_;
}

float Font::measure(std::u32string_view line, float size_px) const {
    float s = size_px / kBakePx, w = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        w += glyph(line[i]).advance;
        if (i + 1 < line.size()) w += kerning(line[i], line[i + 1]);
    }
    return w * s;
}

std::vector<std::u32string> Font::wrap(std::u32string_view text, float size_px, float max_width) const {
    std::vector<std::u32string> lines;
    size_t start = 0;
    // The <= gives an empty text one empty line, and a text ending in a newline an empty last
    // line.
    while (start <= text.size()) {
        size_t nl = text.find(U'\n', start);
        std::u32string_view para = text.substr(start, nl == std::u32string_view::npos ? std::u32string_view::npos : nl - start);
        if (max_width <= 0 || measure(para, size_px) <= max_width) {
            lines.emplace_back(para);
        } else {
            // Greedy: as many words as fit; a word wider than the box is split between letters.
            std::u32string line;
            size_t i = 0;
            while (i < para.size()) {
                size_t sp = para.find(U' ', i);
                size_t end = sp == std::u32string_view::npos ? para.size() : sp;
                std::u32string word(para.substr(i, end - i));
                // The space is put back only between words on the same line, so the one at a break
                // disappears.
                std::u32string candidate = line.empty() ? word : line + U' ' + word;
                if (measure(candidate, size_px) <= max_width) {
                    line = candidate;
                } else if (!line.empty()) {
                    lines.push_back(line);
                    line.clear();
                    // i has not moved, so the same word is tried again with an empty line, where
                    // it either fits or gets split.
                    continue;  // the word starts the next line
                } else {
                    for (char32_t c : word) {
                        // A letter is never refused on an empty line, so one wider than the box
                        // still gets placed. The tail of the word stays in line, and the next word
                        // may join it.
                        if (!line.empty() && measure(line + c, size_px) > max_width) {
                            lines.push_back(line);
                            line.clear();
                        }
                        line += c;
                    }
                }
                i = end + 1;
            }
            lines.push_back(line);
        }
        if (nl == std::u32string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::vector<GlyphQuad> Font::layout(std::string_view utf8, float size_px, const PxRect& box, Align align) const {
    std::vector<GlyphQuad> quads;
    // Written as !(size_px > 0) so that NaN is rejected along with zero and negative sizes.
    if (glyphs_.empty() || !(size_px > 0) || !std::isfinite(size_px)) return quads;
    std::u32string text = decode_utf8(utf8);
    auto lines = wrap(text, size_px, box.width());
    float s = size_px / kBakePx;
    float line_h = line_h_ * s;
    float block_h = line_h * static_cast<float>(lines.size());
    // Relies on the order of Align, three columns to a row: MiddleRight is 5, giving column 2 and
    // row 1.
    int col = static_cast<int>(align) % 3, row = static_cast<int>(align) / 3;
    // With y up, top is the upper edge of the text block. For a box from 0 to 100 and a block of
    // 40 it is 100, 70 or 40.
    float top = row == 0 ? box.max.y : row == 1 ? 0.5f * (box.min.y + box.max.y) + 0.5f * block_h : box.min.y + block_h;
    for (size_t li = 0; li < lines.size(); ++li) {
        const std::u32string& line = lines[li];
        float w = measure(line, size_px);
        float pen = col == 0 ? box.min.x : col == 1 ? 0.5f * (box.min.x + box.max.x - w) : box.max.x - w;
        float baseline = top - static_cast<float>(li) * line_h - ascent_ * s;
        for (size_t i = 0; i < line.size(); ++i) {
            const Glyph& g = glyph(line[i]);
            // Blank glyphs such as the space give no quad but still move the pen below.
            if (g.size.x > 0 && g.size.y > 0) {
                GlyphQuad q;
                float x0 = pen + g.offset.x * s;
                // Glyph offsets count downwards, so a negative one lifts the quad: baseline 100,
                // offset -30 and scale 0.5 put its top at 115.
                float y_top = baseline - g.offset.y * s;
                q.rect = {{x0, y_top - g.size.y * s}, {x0 + g.size.x * s, y_top}};
                q.uv_min = {g.uv_min.x, g.uv_max.y};  // bottom left of the glyph image
                q.uv_max = {g.uv_max.x, g.uv_min.y};
                quads.push_back(q);
            }
            pen += g.advance * s;
            // Kerning is added between pairs just as in measure, so the drawn line matches the
            // width used to align it.
            if (i + 1 < line.size()) pen += kerning(line[i], line[i + 1]) * s;
        }
    }
    return quads;
}

}  // namespace quellmir::app::render
