// Build-time helper: draws the program's icon from the game's own pixel art (the skull the
// player picks up as "kopf") and writes it as PNG at the given pixel sizes:
//   make_icon OUT_DIR SIZE...   ->   OUT_DIR/SIZExSIZE/morvath.png
// The art is 16 pixels square, so every size is a whole multiple of it and stays crisp.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/art.h"

namespace {

using engine::Raster;
using engine::Rgba;

constexpr int ART_PX = 16;
constexpr const char* ART_NAME = "kopf";

// The skull on a tile of dark crypt stone with rounded corners, so it reads on light and dark
// panels alike. The skull's outline reaches the tile's edges, so the tile has no rim.
Raster icon_at_scale(int scale) {
    const auto& art = mv::ART.at(ART_NAME);
    Raster skull = mv::pixel_img(art.rows, art.pal, 1);
    Raster img(ART_PX, ART_PX);
    const Rgba stone{74, 52, 58, 255};
    for (int y = 0; y < ART_PX; ++y)
        for (int x = 0; x < ART_PX; ++x) {
            bool corner = (x == 0 || x == ART_PX - 1) && (y == 0 || y == ART_PX - 1);
            Rgba s = skull.get(x, y);
            if (s.a > 0) img.set(x, y, s);
            else if (!corner) img.set(x, y, stone);
        }
    return engine::scaled(img, scale);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon OUT_DIR SIZE...\n");
        return 2;
    }
    std::filesystem::path out_dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        if (size < ART_PX || size % ART_PX != 0) {
            std::fprintf(stderr, "make_icon: %s is not a multiple of %d\n", argv[i], ART_PX);
            return 2;
        }
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::error_code ec;
        std::filesystem::create_directories(out_dir / name, ec);
        std::string path = (out_dir / name / "morvath.png").string();
        if (!engine::write_png(icon_at_scale(size / ART_PX), path)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
