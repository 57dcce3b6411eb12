/*
 * Pins the character-grid pictures and the functions that turn them into pixels. A picture is a
 * list of equally long rows plus a palette from character to hex colour; pixel_img paints it into
 * a raster, optionally enlarged, and art_tex hands the enlarged raster out as a texture. The table
 * tests guard the data against typing slips, while the later ones use tiny inputs with results
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <set>

#include "assets/art.h"
#include "base/util.h"
#include "core/color.h"
#include "engine/raster.h"
#include "engine/texture.h"

namespace mv {
namespace {

using engine::Rgba;

// Width is characters per row and height is the number of rows, both before any enlargement.
struct ArtSize {
    const char* name;
    int w, h;
};

// Every image other subsystems look up, with the size its users lay it out for.
const ArtSize ART_SIZES[] = {
    {"brot", 16, 16}, {"kaese", 16, 16}, {"apfel", 16, 16}, {"fleisch", 16, 16}, {"kopf", 16, 16},
    {"htrank", 16, 16}, {"mtrank", 16, 16}, {"utrank_rot2", 16, 16}, {"utrank_blau2", 16, 16},
    {"utrank_gruen", 16, 16}, {"utrank_violett", 16, 16}, {"utrank_gelb", 16, 16}, {"utrank_tuerkis", 16, 16},
    {"nova", 16, 16}, {"pfeil", 16, 16}, {"feuerpfeil", 16, 16}, {"giftpfeil", 16, 16},
    {"w_faust", 10, 10}, {"w_dolch", 10, 10}, {"w_schwert", 10, 10}, {"w_axt", 10, 10}, {"w_hammer", 10, 10},
    {"w_speer", 10, 10}, {"w_zweihaender", 10, 10}, {"w_stab", 10, 10}, {"w_morgenstern", 10, 10},
    {"w_zauberstab", 10, 10}, {"w_feuerstab", 10, 10}, {"w_bogen", 10, 10},
    {"flamme1", 8, 8}, {"flamme2", 8, 8}, {"feuerball", 7, 7}, {"schattenblitz", 7, 7}, {"arkanbolzen", 7, 7},
    {"pfeil_proj", 9, 3}, {"pfeil_proj_f", 9, 3}, {"pfeil_proj_g", 9, 3},
    {"rattenloch", 16, 12}, {"rattenloch_leer", 16, 12}, {"st_gift", 8, 8},
};

TEST(Art, EveryImageHasItsSizeAndOnlyPaletteCharacters) {
    // Together with the lookup of each name below, the equal count means a picture added to ART
    // without a size here fails the test.
    EXPECT_EQ(ART.size(), std::size(ART_SIZES));
    for (const auto& s : ART_SIZES) {
        SCOPED_TRACE(s.name);
        auto it = ART.find(s.name);
        // This has to stop the test, because the next line dereferences the iterator.
        ASSERT_NE(it, ART.end());
        const PixelArt& a = it->second;
        ASSERT_EQ(static_cast<int>(a.rows.size()), s.h);
        bool any_opaque = false;
        for (const std::string& row : a.rows) {
            EXPECT_EQ(static_cast<int>(row.size()), s.w) << row;
            // A stray character would silently become a hole in the picture.
            for (char c : row) {
                if (c == '.') continue;
                EXPECT_TRUE(a.pal.count(c)) << "'" << c << "' in " << row;
                any_opaque = true;
            }
        }
        // A picture made of dots alone would pass the size and palette checks and still show
        // nothing.
        EXPECT_TRUE(any_opaque);
        // Walks the palette and not the rows, so colours that no pixel uses are checked too.
        for (const auto& [c, hex] : a.pal) EXPECT_NE(hexrgb(hex), (Rgba{255, 0, 255, 255})) << c << " " << hex;
    }
}

TEST(Art, FixedImagesKeepTheirRows) {
    EXPECT_EQ(ART.at("flamme1").rows,
              (std::vector<std::string>{"...y....", "..yy....", "..yyy...", ".yyoy...", ".yooyy..", ".oooo...",
                                        "..oo....", "........"}));
    EXPECT_EQ(ART.at("pfeil_proj").rows, (std::vector<std::string>{"f.......s", "fbbbbbbss", "f.......s"}));
    // One bottle shape serves all eight potions; they are told apart by palette alone, 'r' for the
    // fill and 'h' for the highlight.
    const std::vector<std::string> flask = {
        "................", "......xxxx......", "......xkkx......", "......xkkx......",
        ".....xkkkkx.....", "....xvkkkkvx....", "...xvrrrrrrvx...", "..xvrrhhrrrrvx..",
        "..xvrrhhrrrrvx..", "..xvrrrrrrrrvx..", "..xvrrrrrrrrvx..", "...xvrrrrrrvx...",
        "....xvvvvvvx....", ".....xxxxxx.....", "................", "................"};
    struct Potion {
        const char* name;
        const char* fill;
        const char* highlight;
    };
    const Potion potions[] = {
        {"htrank", "#c8202a", "#ff8080"},       {"mtrank", "#2a55c8", "#7a9df8"},
        {"utrank_rot2", "#c8202a", "#ff8080"},  {"utrank_blau2", "#2a55c8", "#7a9df8"},
        {"utrank_gruen", "#3aa83a", "#8ade8a"}, {"utrank_violett", "#8a3aaa", "#c88ae8"},
        {"utrank_gelb", "#d8b820", "#f0dc7a"},  {"utrank_tuerkis", "#2ab8b0", "#7adcd8"},
    };
    for (const auto& p : potions) {
        SCOPED_TRACE(p.name);
        const PixelArt& a = ART.at(p.name);
        EXPECT_EQ(a.rows, flask);
        EXPECT_EQ(a.pal.at('r'), p.fill);
        EXPECT_EQ(a.pal.at('h'), p.highlight);
        EXPECT_EQ(a.pal.at('x'), "#1a1015");
    }
    const char* tips[][2] = {{"pfeil_proj", "#c8ccd8"}, {"pfeil_proj_f", "#ff8820"}, {"pfeil_proj_g", "#4ac83a"},
                             {"pfeil", "#c8ccd8"},      {"feuerpfeil", "#ff8820"},   {"giftpfeil", "#4ac83a"}};
    for (auto& [name, tip] : tips) EXPECT_EQ(ART.at(name).pal.at('s'), tip) << name;
    // With identical rows, the two holes can look different only through their palettes.
    EXPECT_EQ(ART.at("rattenloch").rows, ART.at("rattenloch_leer").rows);
    EXPECT_EQ(ART.at("rattenloch_leer").pal.at('e'), "#050403");
}

TEST(Art, SecondFlameIsTheFirstMirrored) {
    const PixelArt& a = ART.at("flamme1");
    const PixelArt& b = ART.at("flamme2");
    engine::Raster one = pixel_img(a.rows, a.pal), two = pixel_img(b.rows, b.pal);
    EXPECT_EQ(engine::mirrored_x(one).px, two.px);
    // Guards the check above: a symmetric flame would equal its own mirror image, and the two
    // frames would show no movement.
    EXPECT_NE(one.px, two.px);
}

TEST(PixelImg, PaletteCharactersAreOpaqueAndOthersTransparent) {
    engine::Raster img = pixel_img({"a.b", "?ab"}, {{'a', "#102030"}, {'b', "#ffffff"}});
    ASSERT_EQ(img.w, 3);
    ASSERT_EQ(img.h, 2);
    EXPECT_EQ(img.get(0, 0), (Rgba{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(img.get(1, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(img.get(2, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(img.get(0, 1).a, 0);  // not in the palette, not even the usual "."
    EXPECT_EQ(img.get(1, 1), img.get(0, 0));

    // Each source pixel becomes a 4 by 4 block, so 3x2 grows to 12x8. Pixel (5, 6) comes from (5 /
    // 4, 6 / 4) = (1, 1), the 'a' in the second row.
    engine::Raster big = pixel_img({"a.b", "?ab"}, {{'a', "#102030"}, {'b', "#ffffff"}}, 4);
    ASSERT_EQ(big.w, 12);
    ASSERT_EQ(big.h, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(big.get(x, y), img.get(x / 4, y / 4)) << x << "," << y;
}

TEST(ShadePx, TruncatesAndClamps) {
    struct Case {
        Rgba in;
        double f;
        Rgba out;
    };
    // Each colour channel is multiplied, cut to a whole number and capped at 255: 154 x 0.4 = 61.6
    // gives 61, and 200 x 1.3 = 260 gives 255.
    const Case cases[] = {
        {{255, 255, 255, 255}, 1.2, {255, 255, 255, 255}},
        {{255, 255, 255, 255}, 0.0, {0, 0, 0, 255}},
        {{100, 50, 3, 0}, 0.999, {99, 49, 2, 255}},  // truncated, not rounded; alpha always opaque
        {{200, 100, 10, 255}, 1.3, {255, 130, 13, 255}},
        {{154, 106, 62, 255}, 0.4, {61, 42, 24, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(shade_px(c.in, c.f), c.out) << int(c.in.r) << " x " << c.f;
}

// Equal name and scale must give the very same handle; a change in either one gives another
// texture.
TEST(ArtTex, CachedPerNameAndScale) {
    engine::Texture a = art_tex("apfel", 8);
    engine::Texture b = art_tex("apfel", 8);
    engine::Texture c = art_tex("apfel", 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(art_tex("brot", 8), a);
    EXPECT_EQ(engine::texture_filter(a), engine::Filter::nearest);
    const engine::Raster* r = engine::texture_raster(a);
    ASSERT_NE(r, nullptr);
    // The picture is 16 pixels wide, and 16 x 8 = 128.
    EXPECT_EQ(r->w, 128);
    EXPECT_EQ(r->h, 128);
    EXPECT_EQ(r->px, pixel_img_cache("apfel", 8).px);
    // An unknown name yields an empty handle, which callers can test for.
    EXPECT_FALSE(art_tex("gibt_es_nicht"));
}

}  // namespace
}  // namespace mv
