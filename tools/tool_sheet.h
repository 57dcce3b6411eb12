#pragma once
// Screenshots taken through the real frame loop and put side by side on one sheet, each at
// half size.
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "engine/app.h"
#include "engine/raster.h"

// The pictures (each w x h) in rows of `cols`, halved, on a dark sheet; false when it cannot be written.
inline bool write_sheet(const std::vector<std::string>& shots, int w, int h, int cols, const std::string& out) {
    const int cw = w / 2, ch = h / 2;
    const int rows = (static_cast<int>(shots.size()) + cols - 1) / cols;
    engine::Raster sheet(cw * cols, ch * (rows > 0 ? rows : 1), {20, 16, 12, 255});
    for (size_t i = 0; i < shots.size(); ++i) {
        int pw = 0, ph = 0, n = 0;
        unsigned char* px = stbi_load(shots[i].c_str(), &pw, &ph, &n, 4);
        if (!px) continue;
        const int ox = static_cast<int>(i % static_cast<size_t>(cols)) * cw, oy = static_cast<int>(i / static_cast<size_t>(cols)) * ch;
        for (int y = 0; y < ph / 2; ++y)
            for (int x = 0; x < pw / 2; ++x) {
                const unsigned char* p = px + (static_cast<size_t>(y) * 2 * pw + static_cast<size_t>(x) * 2) * 4;
                sheet.set(ox + x, oy + y, {p[0], p[1], p[2], 255});
            }
        stbi_image_free(px);
    }
    return engine::write_png(sheet, out);
}

// The game's frames at 1/60 s for about `seconds`.
inline void step(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60.0) engine::app_step(1.0f / 60.0f);
}

// The pictures for one sheet: shot("name") draws the frame now and saves it as dir/name.png.
struct SheetShots {
    std::filesystem::path dir;
    std::vector<std::string> paths;
    void operator()(const std::string& name) {
        std::string path = (dir / (name + ".png")).string();
        if (engine::draw_and_save(path)) paths.push_back(path);
    }
};
