// creature_sheet OUT.png: every creature of the catalogue, each drawn twice (facing the viewer
// and from its left side) in full light and without fog, one creature to a pair of cells on a
// plain background. Prints one line per creature, `KEY X Y W H`: the pixel rectangle of its
// pair of cells in the PNG (origin top left). Needs a display, or SDL_VIDEODRIVER=offscreen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "assets/creature_models.h"
#include "assets/textures.h"
#include "base/random.h"
#include "creatures/catalogue.h"
#include "engine/app.h"
#include "engine/render.h"
#include "engine/scene.h"

namespace {

constexpr int CELL = 160;          // pixels
constexpr int PAIRS_PER_ROW = 4;
constexpr float WORLD_CELL = 4.0f;  // world units per cell
constexpr float FILL = 0.86f;      // of a cell the larger view may take
constexpr float DISTANCE = 2000.0f;  // far enough that the view is all but parallel

struct Bounds {
    glm::vec3 lo{1e9f}, hi{-1e9f};
};

Bounds bounds_of(const mv::MonsterModel& m) {
    Bounds b;
    for (const mv::MPart& p : m.parts) {
        glm::mat4 w = engine::world_matrix(p.e);
        for (int i = 0; i < 8; ++i) {
            glm::vec4 c(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f, 1.0f);
            glm::vec3 q = glm::vec3(w * c);
            b.lo = glm::min(b.lo, q);
            b.hi = glm::max(b.hi, q);
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: creature_sheet OUT.png\n");
        return 2;
    }
    const std::string out = argv[1];
    const int n = static_cast<int>(mv::MON.size());
    const int rows = (n + PAIRS_PER_ROW - 1) / PAIRS_PER_ROW;
    const int width = PAIRS_PER_ROW * 2 * CELL, height = rows * CELL;

    engine::AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    cfg.width = width;
    cfg.height = height;
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "creature_sheet: no window with an OpenGL 3.3 context (try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    mv::seed(1);
    mv::make_startup_textures();

    // Cells are laid out on a wall of world space facing a camera far down -z; one world unit
    // is CELL / WORLD_CELL pixels, and +x is to the camera's right.
    const float sheet_w = PAIRS_PER_ROW * 2 * WORLD_CELL, sheet_h = rows * WORLD_CELL;
    engine::Entity sheet = engine::create();
    auto cell_centre = [&](int col, int row) {
        return glm::vec3((static_cast<float>(col) + 0.5f) * WORLD_CELL, sheet_h - (static_cast<float>(row) + 0.5f) * WORLD_CELL, 0.0f);
    };
    for (int i = 0; i < n; ++i) {
        const mv::MonDef& d = mv::MON[static_cast<size_t>(i)];
        int row = i / PAIRS_PER_ROW, col = (i % PAIRS_PER_ROW) * 2;
        // Facing the camera, then turned to show its right side, looking left.
        mv::MonsterModel views[2] = {mv::build_monster_model(d.key, d.h, sheet), mv::build_monster_model(d.key, d.h, sheet)};
        engine::set_rot(views[0].root, {0.0f, 180.0f, 0.0f});
        engine::set_rot(views[1].root, {0.0f, -90.0f, 0.0f});
        float extent = 0.0f;
        Bounds b[2];
        for (int v = 0; v < 2; ++v) {
            b[v] = bounds_of(views[v]);
            glm::vec3 size = b[v].hi - b[v].lo;
            extent = std::max({extent, size.x, size.y});
        }
        const float s = FILL * WORLD_CELL / extent;
        for (int v = 0; v < 2; ++v) {
            glm::vec3 mid = (b[v].lo + b[v].hi) * 0.5f;
            engine::set_scale(views[v].root, s);
            engine::set_pos(views[v].root, cell_centre(col + v, row) - mid * s);
        }
        std::printf("%s %d %d %d %d\n", d.key.c_str(), col * CELL, row * CELL, 2 * CELL, CELL);
    }

    engine::Entity cam = engine::create();
    engine::set_pos(cam, {sheet_w / 2, sheet_h / 2, -DISTANCE});
    engine::set_rot(cam, {0.0f, 0.0f, 0.0f});
    const float fov = 2.0f * glm::degrees(std::atan((sheet_w / 2) / DISTANCE));
    engine::render.cams[0] = engine::Camera{cam, true, fov, DISTANCE - 50.0f, DISTANCE + 50.0f};
    engine::render.cams[1].active = false;
    engine::render.fog_on = false;
    engine::render.clear_color = {0.42f, 0.43f, 0.47f};

    int rc = 0;
    if (!engine::draw_and_save(out)) {
        std::fprintf(stderr, "creature_sheet: could not save %s\n", out.c_str());
        rc = 1;
    }
    engine::app_shutdown();
    return rc;
}
