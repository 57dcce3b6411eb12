#include <gtest/gtest.h>

#include "assets/textures.h"
#include "base/random.h"
#include "engine/texture.h"

namespace mv {
namespace {

uint64_t fnv1a(uint64_t h, const engine::Raster& img) {
    for (uint8_t b : img.px) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Both ends of an online run build the level textures from the same seeded stream; any change
// in what is drawn, or in which order, shows up here as a different checksum.
TEST(LevelTextures, GoldenChecksumForAFixedSeed) {
    seed(20240611);
    engine::Raster imgs[] = {
        wall_image("#5a6b4e", "#333d2c", "#4e8f3a"),
        floor_image("#4a5240", "#333d2c"),
        wall_image("#5a2a26", "#2e1210", {}, "#ff5a1a"),
        floor_image("#3d1f1c", "#2e1210"),
    };
    uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& img : imgs) {
        ASSERT_EQ(img.w, 32);
        ASSERT_EQ(img.h, 32);
        h = fnv1a(h, img);
    }
    EXPECT_EQ(h, 0x0c763e4c95c04207ull);
    EXPECT_DOUBLE_EQ(rnd(), 0.7987142580309552);  // the stream is left exactly where expected
}

TEST(LevelTextures, EachCallIsANewTexture) {
    seed(1);
    engine::Texture a = wall_texture("#4a4540", "#2a2622");
    engine::Texture b = wall_texture("#4a4540", "#2a2622");
    engine::Texture f = floor_texture("#4a4540", "#2a2622");
    EXPECT_NE(a, b);
    EXPECT_NE(engine::texture_raster(a)->px, engine::texture_raster(b)->px);
    EXPECT_EQ(engine::texture_filter(f), engine::Filter::nearest);
}

// Made at start-up, the shared noise textures never draw from a level's stream later on.
TEST(SharedTextures, MadeOnceAndNeverDrawAgain) {
    make_startup_textures();
    engine::Texture fine = gray_tex(false), coarse = gray_tex(true), wood = wood_texture();
    EXPECT_NE(fine, coarse);
    seed(5);
    EXPECT_EQ(gray_tex(false), fine);
    EXPECT_EQ(gray_tex(true), coarse);
    EXPECT_EQ(wood_texture(), wood);
    EXPECT_EQ(slash_tex(), slash_tex());
    EXPECT_EQ(vignette_tex(), vignette_tex());
    EXPECT_EQ(glow_tex(), glow_tex());
    double next = rnd();
    seed(5);
    EXPECT_EQ(rnd(), next);

    struct Range {
        engine::Texture t;
        int lo;
    };
    for (auto [t, lo] : {Range{fine, 195}, Range{coarse, 150}}) {
        const engine::Raster* r = engine::texture_raster(t);
        ASSERT_EQ(r->w, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                engine::Rgba c = r->get(x, y);
                EXPECT_GE(c.r, lo);
                EXPECT_TRUE(c.r == c.g && c.g == c.b && c.a == 255);
            }
    }
}

TEST(EffectTextures, SoftAndShaped) {
    // Copies: making the next texture may move the pool, and with it a texture's raster.
    const engine::Raster slash = *engine::texture_raster(slash_tex());
    const engine::Raster vig = *engine::texture_raster(vignette_tex());
    const engine::Raster glow = *engine::texture_raster(glow_tex());
    for (engine::Texture t : {slash_tex(), vignette_tex(), glow_tex()})
        EXPECT_EQ(engine::texture_filter(t), engine::Filter::linear);
    EXPECT_EQ(slash.w, 64);
    EXPECT_EQ(vig.w, 160);
    EXPECT_EQ(vig.h, 100);
    EXPECT_EQ(glow.w, 64);
    // The slash is the upper part of a ring: the outer arc over the centre, nothing below it.
    EXPECT_GT(slash.get(32, 32 - 27).a, 150);
    EXPECT_EQ(slash.get(32, 32 + 27).a, 0);
    EXPECT_EQ(slash.get(32, 32).a, 0);
    EXPECT_EQ(vig.get(80, 50).a, 0);
    EXPECT_GE(vig.get(0, 0).a, 250);
    EXPECT_EQ(vig.get(0, 0).r, 2);
    EXPECT_GE(glow.get(31, 31).a, 190);
    EXPECT_EQ(glow.get(0, 0).a, 0);
}

}  // namespace
}  // namespace mv
