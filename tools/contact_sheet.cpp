// Renders every pixel-art image (x8, as the hotbar shows them) and the procedural textures into
// one PNG, to judge the art by eye: contact_sheet [out.png]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/art.h"
#include "assets/textures.h"
#include "base/random.h"

namespace {

using engine::Raster;
using engine::Rgba;

// The sheet is 8 * 176 = 1408 pixels wide. In each cell, place keeps 8 pixels free at the top and
// starts the label 20 pixels above the bottom.
constexpr int CELL_W = 176, CELL_H = 168, COLS = 8;

// Source-over mixing in whole numbers: 200 at alpha 128 over 100 gives (25600 + 12700) / 255 =
// 150. The result is written opaque, and a fully transparent pixel leaves the checkerboard
// untouched.
void blend(Raster& dst, int x, int y, Rgba c) {
    if (c.a == 0) return;
    Rgba d = dst.get(x, y);
    auto mix = [&](uint8_t s, uint8_t t) { return static_cast<uint8_t>((s * c.a + t * (255 - c.a)) / 255); };
    dst.set(x, y, {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), 255});
}

// A checkerboard behind each picture so transparent pixels show as such.
void checker(Raster& dst, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Squares are 8 pixels wide and counted from the picture's own corner, so each picture
            // starts on a dark one.
            bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            dst.set(x0 + x, y0 + y, dark ? Rgba{52, 46, 42, 255} : Rgba{64, 58, 52, 255});
        }
}

void place(Raster& sheet, int index, const std::string& label, const Raster& img) {
    int cx = (index % COLS) * CELL_W, cy = (index / COLS) * CELL_H;
    // Pictures up to 136 pixels high are centred in that band: one of 128 starts at cy + 12. The
    // max keeps a taller one from moving up out of its cell.
    int x0 = cx + (CELL_W - img.w) / 2, y0 = cy + 8 + std::max(0, (136 - img.h) / 2);
    checker(sheet, x0, y0, img.w, img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) blend(sheet, x0 + x, y0 + y, img.get(x, y));
    int tw = engine::bitmap_text_width(label);
    engine::draw_bitmap_text(sheet, cx + (CELL_W - tw) / 2, cy + CELL_H - 20, label, {230, 220, 200, 255});
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = argc > 1 ? argv[1] : "contact_sheet.png";
    // Seeded before any picture is made, so images that draw on these random numbers repeat from
    // run to run.
    mv::seed(1);

    std::vector<std::pair<std::string, Raster>> pics;
    for (const auto& [name, art] : mv::ART) pics.emplace_back(name, mv::pixel_img(art.rows, art.pal, 8));

    auto tex = [](engine::Texture t, int scale) { return engine::scaled(*engine::texture_raster(t), scale); };
    pics.emplace_back("wall", engine::scaled(mv::wall_image("#4a4540", "#2a2622"), 4));
    pics.emplace_back("wall moss", engine::scaled(mv::wall_image("#5a6b4e", "#333d2c", "#4e8f3a"), 4));
    pics.emplace_back("wall lava", engine::scaled(mv::wall_image("#5a2a26", "#2e1210", {}, "#ff5a1a"), 4));
    pics.emplace_back("floor", engine::scaled(mv::floor_image("#4a5240", "#333d2c"), 4));
    pics.emplace_back("gray fine", tex(mv::gray_tex(false), 16));
    pics.emplace_back("gray coarse", tex(mv::gray_tex(true), 16));
    pics.emplace_back("wood", tex(mv::wood_texture(), 4));
    pics.emplace_back("slash", tex(mv::slash_tex(), 2));
    pics.emplace_back("vignette", tex(mv::vignette_tex(), 1));
    pics.emplace_back("glow", tex(mv::glow_tex(), 2));

    // Rounds up so that a partly filled last row still gets its space: 17 pictures need (17 + 7) /
    // 8 = 3 rows.
    int rows = (static_cast<int>(pics.size()) + COLS - 1) / COLS;
    Raster sheet(COLS * CELL_W, rows * CELL_H, {24, 20, 18, 255});
    for (size_t i = 0; i < pics.size(); ++i) place(sheet, static_cast<int>(i), pics[i].first, pics[i].second);
    if (!engine::write_png(sheet, out)) {
        std::fprintf(stderr, "contact_sheet: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%zu pictures -> %s\n", pics.size(), out.c_str());
    return 0;
}
