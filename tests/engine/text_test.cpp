#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/text.h"

using namespace engine;

namespace {

const glm::vec4 BASE{0.1f, 0.2f, 0.3f, 0.6f};

glm::vec4 tag(const char* name) {
    glm::vec4 c{0.0f};
    EXPECT_TRUE(tag_color(name, &c)) << name;
    return c;
}

// One expected run: its text and its colour's tag name, "" for the element's own colour.
struct WantRun {
    std::u32string text;
    const char* color;
};

TEST(TextLayout, ColourTagsAndLines) {
    struct Case {
        const char* text;
        std::vector<std::vector<WantRun>> lines;
    };
    const Case cases[] = {
        {"a<red>b", {{{U"a", ""}, {U"b", "red"}}}},
        // A tag after a line break colours the rest of the text.
        {"Klick (Linksklick).\n<light_gray>Halte  Shift", {{{U"Klick (Linksklick).", ""}}, {{U"Halte  Shift", "light_gray"}}}},
        // A tag carries over line breaks until the next one.
        {"<yellow>Gold\nmehr Gold\n<violet>Mana", {{{U"Gold", "yellow"}}, {{U"mehr Gold", "yellow"}}, {{U"Mana", "violet"}}}},
        {"<orange>x<red>", {{{U"x", "orange"}}}},
        {"<red><violet>y", {{{U"y", "violet"}}}},
        // Unknown or unclosed tags stay as text, spaces and all.
        {"a<blue>b", {{{U"a<blue>b", ""}}}},
        {"3 < 4 > 2", {{{U"3 < 4 > 2", ""}}}},
        {"<<red>z", {{{U"<", ""}, {U"z", "red"}}}},
        {"end <red", {{{U"end <red", ""}}}},
        {"   🛡 Rüstung 3", {{{U"   🛡 Rüstung 3", ""}}}},
        {"", {{}}},
        {"a\n\nb\n", {{{U"a", ""}}, {}, {{U"b", ""}}, {}}},
    };
    for (const Case& c : cases) {
        std::vector<TextLine> got = layout_text(c.text, BASE);
        ASSERT_EQ(got.size(), c.lines.size()) << c.text;
        for (size_t l = 0; l < got.size(); ++l) {
            ASSERT_EQ(got[l].runs.size(), c.lines[l].size()) << c.text << " line " << l;
            float width = 0.0f;
            for (size_t r = 0; r < got[l].runs.size(); ++r) {
                const WantRun& want = c.lines[l][r];
                EXPECT_TRUE(got[l].runs[r].text == want.text) << c.text << " line " << l << " run " << r;
                glm::vec4 color = *want.color ? tag(want.color) : BASE;
                EXPECT_EQ(got[l].runs[r].color, color) << c.text << " line " << l << " run " << r;
                for (char32_t cp : got[l].runs[r].text) width += glyph_advance(cp);
            }
            EXPECT_FLOAT_EQ(got[l].width, width) << c.text << " line " << l;
        }
    }
}

TEST(TextLayout, TagColoursCanBeChanged) {
    glm::vec4 old = tag("red");
    set_tag_color("red", {1, 0, 0, 1});
    std::vector<TextLine> got = layout_text("<red>x", BASE);
    set_tag_color("red", old);
    EXPECT_EQ(got[0].runs[0].color, glm::vec4(1, 0, 0, 1));
    EXPECT_FALSE(tag_color("blue", nullptr));
}

TEST(TextMeasure, AdditiveLinearAndTagBlind) {
    const std::string parts[] = {"LP 37 / 60", "  Gold", "Größe…", "‹ Normal ›"};
    float sum = 0.0f;
    std::string all;
    for (const std::string& p : parts) {
        sum += measure_text(p, 1.0f).x;
        all += p;
    }
    EXPECT_NEAR(measure_text(all, 1.0f).x, sum, 1e-5f);

    for (float s : {0.5f, 0.62f, 0.8f, 2.0f}) {
        glm::vec2 one = measure_text(all, 1.0f), scaled = measure_text(all, s);
        EXPECT_NEAR(scaled.x, one.x * s, 1e-5f) << s;
        EXPECT_NEAR(scaled.y, one.y * s, 1e-6f) << s;
    }

    EXPECT_EQ(measure_text("<yellow>EBENE 3<red>!", 1.0f), measure_text("EBENE 3!", 1.0f));
    // Every blank counts: two and three spaces are wider than one.
    float one = measure_text("a b", 1.0f).x, two = measure_text("a  b", 1.0f).x, three = measure_text("a   b", 1.0f).x;
    EXPECT_GT(two, one);
    EXPECT_NEAR(three - two, two - one, 1e-6f);
    // Lines: the widest wins; the height counts every line, blank ones too.
    EXPECT_EQ(measure_text("kurz\nviel laenger\nx", 1.0f).x, measure_text("viel laenger", 1.0f).x);
    EXPECT_FLOAT_EQ(measure_text("a\n\n", 1.0f).y, 3 * TEXT_LINE_HEIGHT);
    EXPECT_EQ(measure_text("", 1.0f).x, 0.0f);
}

TEST(TextMeasure, CardAndLogFitTheirBoxes) {
    std::string card = "KRIEGER";
    for (int i = 0; i < 8; ++i) card += "\nZeile " + std::to_string(i);
    std::string log = "<yellow>eins";
    for (int i = 0; i < 6; ++i) log += "\n<red>Eintrag " + std::to_string(i);
    EXPECT_LE(measure_text(card, 0.62f).y, 0.3f);
    EXPECT_LE(measure_text(log, 0.8f).y, 0.18f);

    // The line height really holds the glyphs: the tallest capital and the deepest descender
    // drawn at one line's pixel height stay inside the line box, so the measured height is
    // what appears on screen.
    const float px = 120.0f;
    float base = font_ascent(px);
    for (char32_t cp : {U'Ä', U'Ü', U'g', U'j', U'ß', U'(', U'|'}) {
        GlyphBitmap g = rasterise_glyph(cp, px);
        // Bitmap boxes are rounded out to whole pixels: one pixel of slack.
        EXPECT_GE(base + float(g.yoff), -1.0f) << uint32_t(cp);
        EXPECT_LE(base + float(g.yoff + g.h), px + 1.0f) << uint32_t(cp);
    }
    // And the em is not lost in the box: a capital takes most of it.
    GlyphBitmap cap = rasterise_glyph(U'H', px);
    EXPECT_GT(float(cap.h), 0.55f * px);
}

TEST(TextGlyphs, GermanAndSymbolsAreCovered) {
    for (char32_t cp : std::u32string(U"ÄÖÜäöüß·×–—„•…‹›↑→↯▶○●♥✓✕⬆»🛡")) {
        EXPECT_GE(glyph_font(cp), 0) << std::hex << uint32_t(cp);
        EXPECT_GT(glyph_advance(cp), 0.0f) << std::hex << uint32_t(cp);
        GlyphBitmap g = rasterise_glyph(cp, 32.0f);
        EXPECT_GT(g.w * g.h, 0) << std::hex << uint32_t(cp);
    }
    EXPECT_EQ(glyph_font(U'ä'), 0);
    EXPECT_EQ(glyph_font(U'\U0001F6E1'), 1);  // the shield comes from the fallback font
    EXPECT_EQ(glyph_advance(U'\n'), 0.0f);
}

TEST(TextGlyphs, RasterisedSizesFollowThePixelHeight) {
    GlyphBitmap smooth = rasterise_glyph(U'R', 40.0f, true);
    GlyphBitmap sharp = rasterise_glyph(U'R', 40.0f, false);
    ASSERT_GT(smooth.w * smooth.h, 0);
    bool has_grey = false;
    for (uint8_t a : smooth.alpha) has_grey |= a > 0 && a < 255;
    EXPECT_TRUE(has_grey);
    for (uint8_t a : sharp.alpha) ASSERT_TRUE(a == 0 || a == 255);
    EXPECT_EQ(sharp.w, smooth.w);

    // Pixel advances agree with the overlay measure at every size.
    for (float px : {11.0f, 24.0f, 64.0f})
        for (char32_t cp : {U'W', U' ', U'🛡'})
            EXPECT_NEAR(rasterise_glyph(cp, px).advance, glyph_advance(cp) * px / TEXT_LINE_HEIGHT, 1e-3f);

    GlyphBitmap space = rasterise_glyph(U' ', 24.0f);
    EXPECT_EQ(space.w * space.h, 0);
    EXPECT_GT(space.advance, 0.0f);
}

TEST(TextUtf8, DecodingSkipsInvalidBytes) {
    struct Case {
        std::string in;
        std::u32string want;
    };
    const Case cases[] = {
        {"Größe", U"Größe"},
        {"a\xff" "b", U"ab"},                 // stray byte
        {"a\xc3", U"a"},                      // cut-off sequence at the end
        {"\xc3" "a", U"a"},                   // lead without continuation
        {"\xc0\xaf!", U"!"},                  // overlong slash
        {"\xed\xa0\x80x", U"x"},              // surrogate
        {"\xf0\x9f\x9b\xa1", U"\U0001F6E1"},  // four bytes
        {"\x80\x80z", U"z"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(utf8_to_u32(c.in) == c.want) << c.in;
        EXPECT_EQ(utf8_length(c.in), c.want.size()) << c.in;
    }
    std::string text = "Ä € 🛡 „x“ ß";
    EXPECT_EQ(u32_to_utf8(utf8_to_u32(text)), text);
}

}  // namespace
