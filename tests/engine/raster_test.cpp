/*
 * Checks the engine's CPU images pixel by pixel: each test builds a small raster, runs one
 * operation on it and compares the result with hand-computed pixels or with the source buffer.
 * Coordinates start at the top left with y growing downward. Geometric tests probe spots just
 * inside and just outside an edge, so an off-by-one or a wrong pixel-centre rule shows up. The
 * last test writes a PNG and decodes it with stb_image, an independent reader, so a mistake in the
 * encoder cannot cancel itself out.
 */
#include "engine/raster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

using engine::Raster;
using engine::Rgba;

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba CLEAR{};

// 3 x 2, every pixel different:  R G B
//                                W c r   (c clear, r half-transparent red)
Raster sample() {
    Raster img(3, 2);
    img.set(0, 0, RED);
    img.set(1, 0, GREEN);
    img.set(2, 0, BLUE);
    img.set(0, 1, WHITE);
    img.set(2, 1, {255, 0, 0, 128});
    return img;
}

TEST(Raster, OutOfRangeReadsClearAndWritesNothing) {
    Raster img(4, 3, {1, 2, 3, 4});
    // A full copy of the buffer: a stray write that wrapped into a neighbouring row would show up
    // here, although the out-of-range read would still return clear.
    const auto before = img.px;
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {100, 100}}) {
        EXPECT_EQ(img.get(x, y), CLEAR) << x << "," << y;
        img.set(x, y, RED);
    }
    EXPECT_EQ(img.px, before);
    EXPECT_EQ(img.get(3, 2), (Rgba{1, 2, 3, 4}));
    // A negative width is clamped to 0 and leaves no pixel storage, whatever the height.
    Raster negative(-5, 2);
    EXPECT_EQ(negative.w, 0);
    EXPECT_TRUE(negative.px.empty());
}

TEST(Raster, ScaleRepeatsEachPixelAsABlock) {
    const Raster img = sample();
    const Raster big = engine::scaled(img, 3);
    ASSERT_EQ(big.w, 9);
    ASSERT_EQ(big.h, 6);
    for (int y = 0; y < big.h; ++y) {
        // Integer division maps a block back to its source: with factor 3, big (7, 4) must equal
        // img (2, 1).
        for (int x = 0; x < big.w; ++x) EXPECT_EQ(big.get(x, y), img.get(x / 3, y / 3)) << x << "," << y;
    }
    EXPECT_EQ(engine::scaled(img, 0).px, img.px) << "factors below 1 copy";
}

// The 3 x 2 sample has no two equal pixels, so swapped axes or an off-by-one cannot pass by luck.
// Mirroring sends column 0 to column 2, flipping sends row 0 to row 1.
TEST(Raster, MirrorAndFlipMovePixelsToTheOtherSide) {
    const Raster img = sample();
    const Raster m = engine::mirrored_x(img);
    const Raster f = engine::flipped_y(img);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(m.get(2 - x, y), img.get(x, y));
            EXPECT_EQ(f.get(x, 1 - y), img.get(x, y));
        }
    }
    EXPECT_EQ(engine::mirrored_x(m).px, img.px);
}

TEST(Raster, CropKeepsTheBoundingBoxOfVisiblePixels) {
    Raster img(64, 16);
    img.set(10, 4, RED);
    img.set(20, 9, GREEN);
    // Were this alpha-0 pixel counted, the box would grow to 21 x 8. The two visible ones give 20
    // - 10 + 1 = 11 by 9 - 4 + 1 = 6.
    img.set(30, 2, {9, 9, 9, 0});  // coloured but invisible: not content
    const Raster c = engine::cropped_to_content(img);
    EXPECT_EQ(c.w, 11);
    EXPECT_EQ(c.h, 6);
    EXPECT_EQ(c.get(0, 0), RED);
    EXPECT_EQ(c.get(10, 5), GREEN);

    // With nothing visible there is no box, so the result is a clear image of a fallback size, 10
    // x 10 unless the caller passes another.
    const Raster empty = engine::cropped_to_content(Raster(64, 16));
    EXPECT_EQ(empty.w, 10);
    EXPECT_EQ(empty.h, 10);
    EXPECT_EQ(empty.get(5, 5), CLEAR);
    EXPECT_EQ(engine::cropped_to_content(Raster(), 3, 4).h, 4);
}

TEST(Raster, RectanglesClipToTheImage) {
    Raster img(4, 4);
    // Arguments are x, y, width, height. The rectangle spans x -2..1 and y 2..11; clipping leaves
    // x 0..1 and y 2..3, four pixels.
    engine::fill_rect(img, -2, 2, 4, 10, BLUE);
    int filled = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) filled += img.get(x, y) == BLUE;
    }
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(img.get(1, 3), BLUE);
    EXPECT_EQ(img.get(2, 3), CLEAR);
}

TEST(Raster, EllipseCoversPixelCentresInsideAndOverwrites) {
    Raster img(16, 16, WHITE);
    const Rgba splat{200, 200, 200, 150};
    // Pixels are judged at their centres. Pixel (5, 8) has centre (5.5, 8.5): (2.5/3)² + (0.5/2)²
    // is about 0.76, inside; (5, 6) gives about 1.26, outside. The half-transparent splat must be
    // stored as is, not blended with the white.
    engine::fill_ellipse(img, 8, 8, 3, 2, splat);
    struct Spot {
        int x, y;
        bool inside;
    };
    const Spot spots[] = {
        {8, 8, true}, {7, 7, true}, {5, 8, true}, {10, 8, true}, {4, 8, false}, {11, 8, false},
        {8, 6, true}, {8, 9, true}, {8, 5, false}, {8, 10, false}, {5, 6, false}, {10, 9, false},
    };
    for (const Spot& s : spots) EXPECT_EQ(img.get(s.x, s.y), s.inside ? splat : WHITE) << s.x << "," << s.y;

    Raster corner(4, 4);
    engine::fill_ellipse(corner, 0, 0, 2, 2, RED);  // clipped, not wrapped or crashed
    EXPECT_EQ(corner.get(0, 0), RED);
    EXPECT_EQ(corner.get(3, 3), CLEAR);
    engine::fill_ellipse(corner, 2, 2, 0, 5, GREEN);
    EXPECT_EQ(corner.get(2, 2), CLEAR) << "a flat ellipse draws nothing";
}

TEST(Raster, ArcsFormTheUpperPartOfARing) {
    // The melee trail: four bands, outermost first, from 200 to 340 degrees clockwise from +x.
    Raster img(64, 64);
    const int radii[] = {27, 23, 19, 15};
    const uint8_t alphas[] = {210, 150, 90, 45};
    // The radius is the middle of the band, so thickness 4 gives 25..29, 21..25, 17..21 and
    // 13..17: the bands touch without overlapping. Since y points down, 270 degrees is straight
    // up.
    for (int i = 0; i < 4; ++i) engine::draw_arc(img, 32, 32, radii[i], 4, 200, 340, {255, 255, 255, alphas[i]});

    struct Spot {
        int x, y;
        uint8_t alpha;
    };
    const Spot spots[] = {
        {32, 5, 210}, {32, 9, 150}, {32, 13, 90}, {32, 17, 45},  // straight up, one per band
        {32, 2, 0}, {32, 21, 0},                                 // outside and inside the ring
        {9, 18, 210}, {54, 18, 210},                             // near 210 and 330 degrees
        {5, 27, 0}, {58, 27, 0},                                 // just past 190 and 350 degrees
        {32, 58, 0}, {58, 32, 0}, {5, 32, 0},                    // the lower half is empty
    };
    for (const Spot& s : spots) {
        const Rgba p = img.get(s.x, s.y);
        EXPECT_EQ(p.a, s.alpha) << s.x << "," << s.y;
        if (s.alpha) {
            EXPECT_EQ(p.r, 255);
        }
    }
    // Holds because the centre 32 is half the width 64 and the angles 200 and 340 lie equally far
    // from 270.
    EXPECT_EQ(engine::mirrored_x(img).px, img.px) << "symmetric about the vertical through the centre";

    Raster ring(16, 16);
    // Pixel (8, 1) has its centre about 6.5 from (8, 8), beyond radius 6 but within half the
    // thickness of it.
    engine::draw_arc(ring, 8, 8, 6, 2, 0, 360, RED);
    EXPECT_EQ(ring.get(8, 1).a, 255);
    EXPECT_EQ(ring.get(8, 14).a, 255);
    EXPECT_EQ(ring.get(1, 8).a, 255);
    EXPECT_EQ(ring.get(8, 8).a, 0);
}

TEST(Raster, PngRoundTripsEveryByte) {
    Raster img(5, 3);
    for (int y = 0; y < 3; ++y) {
        // Largest values are 200, 200, 136 and 200, so no cast wraps. Alpha is partial everywhere,
        // so premultiplied colours would not match.
        for (int x = 0; x < 5; ++x) img.set(x, y, {uint8_t(x * 50), uint8_t(y * 100), uint8_t(x * y * 17), uint8_t(40 + x * 40)});
    }
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvath_raster_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "round.png").string();
    ASSERT_TRUE(engine::write_png(img, path));

    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes the decoded bytes line up with px whatever channel count the
    // file declares.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(std::vector<uint8_t>(data, data + w * h * 4), img.px) << "row 0 is the top row in the file too";
    stbi_image_free(data);

    // Failures come back as false: an image without pixels, then a path whose directory does not
    // exist.
    EXPECT_FALSE(engine::write_png(Raster(), (dir / "empty.png").string()));
    EXPECT_FALSE(engine::write_png(img, (dir / "missing" / "x.png").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
