// levelshot SEED DEPTH OUT.png [YAW] [--populated] [--look special|lair|secret|arena]: builds the level an
// online run would start with for that seed and depth and saves what the first player sees from
// the entrance, without any HUD, as a 1280 x 800 PNG. Without YAW the view looks down the longest
// straight line of open floor. --populated fills the level as a level start does; --look stands
// in the far corner of the special room (or the first lair) and looks at its middle, or in front
// of the first secret wall, or in the boss's arena, instead.
// Needs a display, or SDL_VIDEODRIVER=offscreen.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/biomes.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/run.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "engine/app.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "tools/tool_args.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "levelshot: %s\n"
                 "usage: levelshot SEED DEPTH OUT.png [YAW] [--populated] [--look special|lair|secret|arena]\n"
                 "  SEED    non-negative integer (the stream is seeded with SEED * 1000 + DEPTH)\n"
                 "  DEPTH   1 to 10\n"
                 "  YAW     heading in degrees (0 looks toward +z, 90 toward +x); default: the longest\n"
                 "          straight line of open floor from the entrance\n"
                 "  --populated  fill the level with its creatures, items and furniture\n"
                 "  --look   stand in the special room or the first lair, looking at its middle, or in\n"
                 "           front of the first secret wall, or in the boss's arena (depth 10)\n",
                 why);
    return 2;
}

bool parse_double(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(out);
}

// How far one can look along heading `deg` from (x, z) before a wall.
double open_run(double x, double z, double deg) {
    double fx = std::sin(glm::radians(deg)), fz = std::cos(glm::radians(deg));
    double d = 0.0;
    for (;;) {
        double nd = d + 0.25;
        mv::Tile t = mv::tile_at(x + fx * nd, z + fz * nd);
        if (!mv::is_floor(t.x, t.z)) return d;
        d = nd;
    }
}

double longest_view(double x, double z) {
    double best_yaw = 0.0, best = -1.0;
    for (int deg = 0; deg < 360; ++deg) {
        double d = open_run(x, z, deg);
        if (d > best) {
            best = d;
            best_yaw = deg;
        }
    }
    return best_yaw;
}

// The floor tile of a room farthest from its middle that still sees it, and the heading from there to the middle.
bool room_view(int rx, int ry, int rw, int rh, double& x, double& z, double& yaw) {
    // The middle's floor tile: a pillar may stand in the middle itself.
    mv::Pos c = mv::room_centre(mv::Room{rx, ry, rw, rh});
    double mx = c.x, mz = c.z, best = -1.0;
    for (int tz = ry; tz < ry + rh; ++tz)
        for (int tx = rx; tx < rx + rw; ++tx) {
            // A prison cell is behind bars: the view is from the room in front of it.
            if (!mv::is_floor(tx, tz) || (mv::level.special && mv::level.special->typ == mv::SpecialRoom::gefaengnis &&
                                          tx == mv::level.special->cell.x && tz == mv::level.special->cell.z))
                continue;
            double cx = (tx + 0.5) * mv::TILE, cz = (tz + 0.5) * mv::TILE;
            if (!mv::has_los(cx, cz, mx, mz)) continue;
            double d = (cx - mx) * (cx - mx) + (cz - mz) * (cz - mz);
            if (d > best) {
                best = d;
                x = cx;
                z = cz;
            }
        }
    if (best < 0) return false;
    yaw = glm::degrees(std::atan2(mx - x, mz - z));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool populated = false;
    std::string look;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--populated") populated = true;
        else if (a == "--look" && i + 1 < argc) look = argv[++i];
        else args.push_back(a);
    }
    if (!look.empty() && look != "special" && look != "lair" && look != "secret" && look != "arena")
        return usage("--look takes special, lair, secret or arena");
    if (args.size() < 3 || args.size() > 4) return usage("expected SEED DEPTH OUT.png [YAW]");
    uint64_t seed_v = 0, depth_v = 0;
    if (!parse_u64(args[0], seed_v) || seed_v > (UINT64_MAX - 10) / 1000) return usage("SEED must be a non-negative integer");
    if (!parse_u64(args[1], depth_v) || depth_v < 1 || depth_v > static_cast<uint64_t>(mv::MAX_DEPTH))
        return usage("DEPTH must be 1 to 10");
    const std::string& out = args[2];
    double yaw = 0.0;
    bool yaw_given = args.size() == 4;
    if (yaw_given && !parse_double(args[3], yaw)) return usage("YAW must be a number of degrees");

    engine::AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    cfg.width = 1280;
    cfg.height = 800;
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "levelshot: no window with an OpenGL 3.3 context (try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    // The game makes its cached textures at start-up, before any level seeds the stream.
    mv::make_startup_textures();

    mv::run = mv::Run{};
    mv::run.depth = static_cast<int>(depth_v);
    mv::seed(mv::level_seed(seed_v, static_cast<int>(depth_v)));
    mv::generate_level();
    mv::build_level();
    if (populated) mv::populate_level();
    mv::animate_level_lights();

    double ex = mv::level.entrance.x, ez = mv::level.entrance.z;
    bool placed = false;
    if (look == "special" && mv::level.special) {
        const mv::Room& r = mv::level.special->room;
        placed = room_view(r.x, r.y, r.w, r.h, ex, ez, yaw);
    } else if (look == "lair" && !mv::level.lair_rooms.empty()) {
        const mv::Lair& l = mv::level.lair_rooms[0];
        placed = room_view(l.x, l.y, l.w, l.h, ex, ez, yaw);
    } else if (look == "arena" && mv::run.depth == mv::MAX_DEPTH && mv::level.rooms.size() > 1) {
        const mv::Room& r = mv::level.rooms[1];
        placed = room_view(r.x, r.y, r.w, r.h, ex, ez, yaw);
    } else if (look == "secret" && !mv::level.secrets.empty()) {
        // A few steps in front of the first secret wall, facing it.
        const mv::SecretWall& w = mv::level.secrets[0];
        ex = (w.tx + 0.5 + 1.25 * w.fdir.dx) * mv::TILE;
        ez = (w.tz + 0.5 + 1.25 * w.fdir.dz) * mv::TILE;
        yaw = glm::degrees(std::atan2(-w.fdir.dx, -w.fdir.dz));
        placed = true;
    }
    if (!look.empty() && !placed) {
        std::fprintf(stderr, "levelshot: this level has no %s room\n", look.c_str());
        engine::app_shutdown();
        return 1;
    }
    if (!yaw_given && !placed) yaw = longest_view(ex, ez);
    engine::Entity cam = engine::create(engine::Model::none);
    engine::set_pos(cam, {static_cast<float>(ex), mv::EYE, static_cast<float>(ez)});
    engine::set_rot(cam, {0.0f, static_cast<float>(yaw), 0.0f});
    engine::render.cams[0] = engine::Camera{cam, true, 82.0f};
    engine::render.cams[1].active = false;

    int rc = 0;
    if (engine::draw_and_save(out)) {
        engine::DrawStats s = engine::last_draw_stats();
        std::printf("%s: depth %d (%s), %dx%d, %zu torches, special %s, yaw %.0f, %d draw calls\n", out.c_str(),
                    mv::run.depth, mv::biome_for(mv::run.depth).name.c_str(), mv::level.GW, mv::level.GH,
                    mv::level.torches.size(), mv::level.special ? mv::special_name(mv::level.special->typ) : "none", yaw,
                    s.draw_calls);
    } else {
        std::fprintf(stderr, "levelshot: could not save %s\n", out.c_str());
        rc = 1;
    }
    engine::app_shutdown();
    return rc;
}
