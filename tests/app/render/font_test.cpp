/*
 * Checks text handling from bytes to drawn vertices: UTF-8 decoding, glyph lookup and measuring,
 * line wrapping, placement in a box, then clipping and batching of quads. The tests that need a
 * font share one instance, loaded from the default path on first use and only read afterwards.
 * Expected widths come from the font's own measurements rather than fixed pixel counts.
 */
#include <gtest/gtest.h>

#include "app/render/font.h"
#include "app/render/ui_batch.h"

using namespace quellmir;
using namespace quellmir::app::render;

namespace {

const Font& font() {
    static Font f;
    // The static initialiser runs once per process, so a failed load is reported only in the test
    // that first asks for the font; later callers get the same object without another attempt.
    static bool loaded = [] {
        std::string err;
        bool ok = f.load(Font::kDefaultPath, err);
        EXPECT_TRUE(ok) << err;
        return ok;
    }();
    (void)loaded;
    return f;
}

PxRect bounds(const std::vector<GlyphQuad>& qs) {
    // Starts inside out so that the first quad replaces both corners. An empty list would return
    // this inverted box, so callers check for quads first.
    PxRect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const auto& q : qs) {
        b.min = glm::min(b.min, q.rect.min);
        b.max = glm::max(b.max, q.rect.max);
    }
    return b;
}

}  // namespace

TEST(Utf8, DecodesAndReplacesWhatIsMalformed) {
    struct Case {
        std::string in;
        std::u32string out;
    };
    // Malformed input costs one replacement mark per rejected byte here: two for the overlong
    // pair, three for the surrogate. Decoding then resumes, so the z after a stray 0xff survives.
    const Case cases[] = {
        {"Hi", U"Hi"},
        {"\xc3\xa9", U"\u00e9"},                 // é
        {"\xd0\x96", U"\u0416"},                 // Ж
        {"\xe2\x82\xac", U"\u20ac"},             // €
        {"\xf0\x9f\x98\x80", U"\U0001F600"},     // four bytes
        {"\xc3", U"\ufffd"},                     // cut short
        {"\xc0\xaf", U"\ufffd\ufffd"},           // overlong
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"}, // a surrogate
        {"a\xffz", U"a\ufffdz"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8(c.in), c.out) << c.in.size();
}

TEST(Font, BakesTheScriptsAndMeasuresText) {
    const Font& f = font();
    ASSERT_GT(f.atlas_width(), 0);
    for (char32_t c : {U'A', U'z', U'0', U'?', U'\u00e9', U'\u0416', U'\u03a9'}) EXPECT_TRUE(f.has_glyph(c)) << int(c);
    // A character the atlas lacks draws as the replacement mark, never as nothing.
    EXPECT_GT(f.glyph(U'\u0e44').size.x, 0);
    EXPECT_GT(f.measure(U"WWW", 20), f.measure(U"iii", 20));
    EXPECT_NEAR(f.measure(U"Hello", 40), 2 * f.measure(U"Hello", 20), 0.01f);
    EXPECT_FLOAT_EQ(f.measure(U"", 20), 0);
    // The solid block reads fully inside.
    auto texel = [&](Vec2 uv) {
        // The atlas is row-major with one byte per texel; truncating the scaled uv picks the texel
        // that contains the point.
        return f.atlas()[static_cast<size_t>(uv.y * f.atlas_height()) * f.atlas_width() + static_cast<size_t>(uv.x * f.atlas_width())];
    };
    EXPECT_EQ(texel(f.white_uv()), 255);
    EXPECT_EQ(texel(f.clear_uv()), 0);
}

TEST(Font, WrapsAtSpacesAndSplitsLongWords) {
    const Font& f = font();
    float w = f.measure(U"Hello world", 20);
    EXPECT_EQ(f.wrap(U"Hello world", 20, w + 1).size(), 1u);
    auto two = f.wrap(U"Hello world", 20, w - 1);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], U"Hello");
    EXPECT_EQ(two[1], U"world");
    auto split = f.wrap(U"Supercalifragilistic", 20, 40);
    EXPECT_GT(split.size(), 2u);
    for (auto& l : split) EXPECT_LE(f.measure(l, 20), 40.0f + 0.01f);
    // The trailing newline opens a third, empty line, and a width of 0 adds no breaks.
    EXPECT_EQ(f.wrap(U"a\nb\n", 20, 0).size(), 3u);
}

TEST(Font, PlacesTextByItsNineAlignments) {
    const Font& f = font();
    PxRect box{{100, 100}, {500, 300}};
    for (int a = 0; a < 9; ++a) {
        auto qs = f.layout("Score 42", 24, box, static_cast<Align>(a));
        ASSERT_FALSE(qs.empty());
        PxRect b = bounds(qs);
        // Relies on Align counting row by row from the top left: 5 gives column 2, row 1, so the
        // right edge is held to 500 and the vertical centre to 200.
        int col = a % 3, row = a / 3;
        float cx = 0.5f * (b.min.x + b.max.x), cy = 0.5f * (b.min.y + b.max.y);
        // Where the text's ink should sit for this column and row.
        float want_x[3] = {b.min.x - 100, cx - 300, b.max.x - 500};
        // Y grows upwards, so the top row compares the upper edge with 300.
        float want_y[3] = {b.max.y - 300, cy - 200, b.min.y - 100};
        EXPECT_NEAR(want_x[col], 0, 4) << a;
        EXPECT_NEAR(want_y[row], 0, 8) << a;
        EXPECT_GE(b.min.x, 96) << a;  // glyph quads carry a few pixels of distance field
        EXPECT_LE(b.max.x, 504) << a;
    }
    EXPECT_TRUE(f.layout("", 24, box, Align::MiddleCenter).empty());
    EXPECT_TRUE(f.layout("x", -3, box, Align::MiddleCenter).empty());
    // NaN compares false with everything, so a plain "size <= 0" test would let it through.
    EXPECT_TRUE(f.layout("x", std::nanf(""), box, Align::MiddleCenter).empty());
}

TEST(UiBatch, ClipsToTheMaskAndRunsByTexture) {
    UiBatch b(&font());
    PxRect clip{{0, 0}, {100, 100}};
    b.rect({{50, 50}, {150, 150}}, Vec4(1), &clip);  // three quarters outside
    b.rect({{200, 200}, {300, 300}}, Vec4(1), &clip); // wholly outside: nothing
    b.rect({{10, 10}, {20, 20}}, Vec4(1, 1, 1, 0));   // invisible: nothing
    ASSERT_EQ(b.vertices().size(), 6u);
    for (const auto& v : b.vertices()) {
        EXPECT_GE(v.position.x, 50);
        EXPECT_LE(v.position.x, 100);
        EXPECT_LE(v.position.y, 100);
    }
    b.image({{0, 0}, {100, 100}}, 3, Vec4(0, 0, 1, 1), Vec4(1), &clip);
    PxRect half{{0, 0}, {50, 100}};
    b.image({{0, 0}, {100, 100}}, 3, Vec4(0, 0, 1, 1), Vec4(1), &half);
    EXPECT_NEAR(b.vertices().back().uv.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.vertices()[b.vertices().size() - 4].uv.x, 0.5f, 1e-6f);  // cut at half the width
    b.text("ok", 20, {{0, 0}, {100, 40}}, Align::MiddleCenter, Vec4(1));
    // The two images merge into one run of 12 vertices. The text shares texture 0 with the first
    // rectangle but stays separate, because joining them would change the drawing order around the
    // images.
    ASSERT_EQ(b.draws().size(), 3u);
    EXPECT_EQ(b.draws()[0].texture, 0);
    EXPECT_EQ(b.draws()[1].texture, 3);
    EXPECT_EQ(b.draws()[2].texture, 0);
    EXPECT_EQ(b.draws()[1].count, 12u);
}
