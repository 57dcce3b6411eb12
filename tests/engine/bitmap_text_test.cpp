/*
 * Draws short strings into small images and judges them by the pixels that are not transparent.
 * The box around those pixels shows where the glyphs landed, and the returned advance is compared
 * with the separately measured width, which callers need to agree if they place text before
 * drawing it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/raster.h"

namespace {

using engine::Raster;
using engine::Rgba;

// Starts inside out so that the first pixel found sets all four edges. The edges are inclusive,
// and mean nothing while count is 0.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int count = 0;
};

Box content(const Raster& img) {
    Box b;
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            // Any alpha above 0 counts, so a new image has to start out transparent.
            if (img.get(x, y).a == 0) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    }
    return b;
}

TEST(BitmapText, DrawsHardEdgedGlyphsInsideTheLineBox) {
    const Rgba gold{255, 210, 60, 255};
    Raster img(64, 16);
    const int advance = engine::draw_bitmap_text(img, 2, 2, "12!", gold);
    EXPECT_EQ(advance, engine::bitmap_text_width("12!"));
    const Box b = content(img);
    ASSERT_GT(b.count, 0);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const Rgba p = img.get(x, y);
            if (p.a) {
                EXPECT_EQ(p, gold) << "no antialiasing at " << x << "," << y;
            }
        }
    }
    EXPECT_GE(b.x0, 2);
    EXPECT_LE(b.x1, 2 + advance);
    EXPECT_GE(b.y0, 2);
    EXPECT_LE(b.y1, 2 + 11);
    // Digits at 11 px stand a little under 8 px tall: legible, and a damage number fits 16 rows.
    EXPECT_GE(b.y1 - b.y0 + 1, 6);
    // The edges are inclusive, hence the + 1: rows 3 to 10 are 8 pixels tall.
    EXPECT_LE(b.y1 - b.y0 + 1, 10);
}

TEST(BitmapText, GlyphsShareOneBaseline) {
    Raster one(32, 16), dot(32, 16);
    engine::draw_bitmap_text(one, 0, 0, "1", {255, 255, 255, 255});
    engine::draw_bitmap_text(dot, 0, 0, ".", {255, 255, 255, 255});
    // Both glyphs stand on the baseline, so their lowest rows must match although their tops
    // differ.
    EXPECT_EQ(content(one).y1, content(dot).y1);
}

TEST(BitmapText, WidthGrowsWithTextAndEmptyIsZero) {
    EXPECT_EQ(engine::bitmap_text_width(""), 0);
    const int bang = engine::bitmap_text_width("!");
    EXPECT_GT(bang, 0);
    EXPECT_GT(engine::bitmap_text_width("WUT!"), bang);
    EXPECT_GT(engine::bitmap_text_width("Feuerpfeil"), engine::bitmap_text_width("WUT!"));
}

TEST(BitmapText, SymbolsOfTheFloatingLabelsHaveGlyphs) {
    for (const char* s : {"»", "+♥", "↑", "↯", "⬆", "ä"}) {
        Raster img(64, 16);
        engine::draw_bitmap_text(img, 2, 2, s, {255, 255, 255, 255});
        EXPECT_GT(content(img).count, 0) << s;
    }
}

TEST(BitmapText, ClipsAtTheImageEdge) {
    // Starting at (5, 4) leaves three columns and four rows of the image, so most of the text
    // falls outside.
    Raster img(8, 8);
    const int advance = engine::draw_bitmap_text(img, 5, 4, "ANSTURM!", {255, 255, 255, 255});
    EXPECT_EQ(advance, engine::bitmap_text_width("ANSTURM!")) << "the advance ignores clipping";
    EXPECT_GT(content(img).count, 0);
}

}  // namespace
