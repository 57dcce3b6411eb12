/*
 * Checks the texture store through its handles, from creation over updates to the point where a
 * slot is used again. A handle pairs an index, which names the slot, with a generation, which
 * differs between successive owners of that slot, so an old handle can be told from the current
 * one. Whether a texture counts as translucent follows from the alpha values of its pixels, at
 * creation and again after an update.
 */
#include "engine/texture.h"

#include <gtest/gtest.h>

namespace {

using engine::Raster;
using engine::Texture;

TEST(Texture, TranslucentOnlyWithPartialAlpha) {
    struct Case {
        const char* what;
        uint8_t alpha;
        bool translucent;
    };
    const Case cases[] = {
        {"fully clear", 0, false}, {"opaque", 255, false}, {"just visible", 1, true},
        {"almost opaque", 254, true}, {"half", 128, true},
    };
    for (const Case& c : cases) {
        // The texel at (3, 2) decides the result: alpha 0 and 255 give false while 1 and 254 give
        // true, so both ends of the range lie outside "translucent".
        Raster img(4, 4, {255, 255, 255, 255});
        img.set(0, 0, {0, 0, 0, 0});  // pixel art: clear and opaque texels together stay opaque
        img.set(3, 2, {10, 10, 10, c.alpha});
        Texture t = engine::texture_create(img);
        EXPECT_EQ(engine::texture_translucent(t), c.translucent) << c.what;
        engine::texture_free(t);
    }
}

TEST(Texture, UpdatesAndFreesThroughHandles) {
    // Counts are compared with this starting value because the store outlives a single test.
    const size_t base = engine::texture_count();
    Texture t = engine::texture_create(Raster(2, 2, {0, 0, 0, 255}), engine::Filter::linear);
    ASSERT_TRUE(engine::texture_alive(t));
    EXPECT_EQ(engine::texture_count(), base + 1);
    EXPECT_EQ(engine::texture_filter(t), engine::Filter::linear);
    EXPECT_EQ(engine::texture_raster(t)->w, 2);

    const uint32_t v = engine::texture_version(t);
    engine::texture_update(t, Raster(3, 1, {0, 0, 0, 140}));  // the minimap, redrawn in place
    // The update keeps the handle but changes size and alpha, so a reader holding the handle can
    // notice it through the version alone.
    EXPECT_NE(engine::texture_version(t), v);
    EXPECT_EQ(engine::texture_raster(t)->w, 3);
    EXPECT_TRUE(engine::texture_translucent(t));

    engine::texture_free(t);
    EXPECT_FALSE(engine::texture_alive(t));
    EXPECT_EQ(engine::texture_raster(t), nullptr);
    EXPECT_EQ(engine::texture_count(), base);
    engine::texture_free(t);  // twice is harmless
    EXPECT_EQ(engine::texture_count(), base);

    Texture again = engine::texture_create(Raster(1, 1));
    EXPECT_EQ(again.index, t.index) << "the freed slot is reused";
    EXPECT_NE(again.gen, t.gen);
    EXPECT_FALSE(engine::texture_alive(t)) << "the old handle stays missing";
    engine::texture_update(t, Raster(8, 8));
    EXPECT_EQ(engine::texture_raster(again)->w, 1) << "a stale handle cannot touch the new texture";
    // The new texture sits in the same slot, so repeating v would make it look unchanged to a
    // reader that remembers slot and version.
    EXPECT_NE(engine::texture_version(again), v);
    EXPECT_FALSE(engine::texture_alive(Texture{}));
    engine::texture_free(again);
}

}  // namespace
