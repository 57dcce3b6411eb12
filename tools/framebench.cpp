// framebench SEED DEPTH [--frames N] [--size WxH] [--hunter] [--split] [--shot OUT.png]: starts that level as a
// run would (seeded like an online level start, built and populated, HUD and overlay up), walks
// the player along the floor from the entrance to just short of the exit (to the farthest tile
// on the boss level) and plays N frames through the game's own per-frame update, so creatures,
// HUD, minimap, log and screen effects are all in the figure, as a player gets it. The player
// takes no damage, so the walk is never cut short. Prints the frame times. The last line reads
//   frame_median_ms X frame_p99_ms Y draw_calls Z
// with Z the median draw calls of a frame (scene and overlay). Needs a display, or
// SDL_VIDEODRIVER=offscreen. --shot saves the last frame. Files the start-up writes (sounds) go
// to a temporary folder. With --split a second player joins (split screen, both bodies, its view
// models) and walks the path the other way.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/tables.h"
#include "app/title.h"
#include "base/random.h"
#include "coop/p2.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/geometry.h"
#include "engine/app.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "items/models.h"
#include "tools/tool_args.h"
#include "ui/hud.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "framebench: %s\n"
                 "usage: framebench SEED DEPTH [--frames N] [--size WxH] [--hunter] [--split] [--shot OUT.png]\n"
                 "  SEED       non-negative integer (the stream is seeded with SEED * 1000 + DEPTH)\n"
                 "  DEPTH      1 to 10\n"
                 "  --frames   frames to measure (default 300)\n"
                 "  --size     window size (default 1280x800)\n"
                 "  --hunter   force a stalker level (the largest levels)\n"
                 "  --split    local co-op: a second player joins and walks the path backwards in the right half\n"
                 "  --shot     save the last frame as a PNG\n",
                 why);
    return 2;
}

bool parse_size(const std::string& s, int& w, int& h) {
    size_t x = s.find('x');
    uint64_t a = 0, b = 0;
    if (x == std::string::npos || !parse_u64(s.substr(0, x), a) || !parse_u64(s.substr(x + 1), b)) return false;
    if (a < 16 || b < 16 || a > 8192 || b > 8192) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// Tile centres from the entrance to the goal along a shortest walk over the floor.
std::vector<glm::vec2> floor_path() {
    const mv::Level& L = mv::level;
    auto index = [&](int x, int z) { return static_cast<size_t>(z) * static_cast<size_t>(L.GW) + static_cast<size_t>(x); };
    mv::Tile start = mv::tile_at(L.entrance.x, L.entrance.z);
    std::vector<int> from(static_cast<size_t>(L.GW) * static_cast<size_t>(L.GH), -2);
    std::deque<mv::Tile> open{start};
    from[index(start.x, start.z)] = -1;
    mv::Tile last = start;
    while (!open.empty()) {
        mv::Tile t = open.front();
        open.pop_front();
        last = t;  // breadth first: the last tile reached is a farthest one
        const int dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            int nx = t.x + dx[k], nz = t.z + dz[k];
            if (!mv::in_grid(nx, nz) || mv::grid_code(nx, nz) != 1 || from[index(nx, nz)] != -2) continue;
            from[index(nx, nz)] = static_cast<int>(index(t.x, t.z));
            open.push_back({nx, nz});
        }
    }
    mv::Tile goal = last;
    if (L.exit_pos) {
        mv::Tile e = mv::tile_at(L.exit_pos->x, L.exit_pos->z);
        if (from[index(e.x, e.z)] != -2) goal = e;
    }
    std::vector<glm::vec2> path;
    for (int i = static_cast<int>(index(goal.x, goal.z)); i >= 0; i = from[static_cast<size_t>(i)])
        path.push_back({(static_cast<float>(i % L.GW) + 0.5f) * mv::TILE, (static_cast<float>(i / L.GW) + 0.5f) * mv::TILE});
    std::reverse(path.begin(), path.end());
    // Stepping onto the exit would start the next level in the middle of the measurement.
    if (L.exit_pos)
        while (path.size() > 2 && glm::length(path.back() - glm::vec2(L.exit_pos->x, L.exit_pos->z)) < 2.5f * mv::TILE)
            path.pop_back();
    if (path.size() < 2) path.push_back(path.back() + glm::vec2(0.0f, 1.0f));
    return path;
}

// A point `at` units along the polyline.
glm::vec2 along(const std::vector<glm::vec2>& path, float at) {
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        float len = glm::length(path[i + 1] - path[i]);
        if (at <= len) return path[i] + (path[i + 1] - path[i]) * (at / std::max(len, 1e-6f));
        at -= len;
    }
    return path.back();
}

float path_length(const std::vector<glm::vec2>& path) {
    float len = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) len += glm::length(path[i + 1] - path[i]);
    return len;
}

// The direction from a little before `at` to a little after it, so turns are smooth rather than
// snapping at each tile; and the point at `at`.
glm::vec2 heading(const std::vector<glm::vec2>& path, float at, float dir, glm::vec2& p) {
    float total = path_length(path);
    float here = std::clamp(at, 0.0f, total);
    p = along(path, here);
    glm::vec2 ahead = along(path, std::clamp(here + dir * 6.0f, 0.0f, total));
    glm::vec2 behind = along(path, std::clamp(here - dir * 6.0f, 0.0f, total));
    glm::vec2 d = ahead - behind;
    if (glm::length(d) < 1e-3f) d = glm::vec2(0.0f, 1.0f);
    return d;
}

// Stands a seat's player at `at` along the path, looking along it (dir 1 ahead, -1 back); its
// frame moves the camera there.
void place_player(mv::Seat& s, const std::vector<glm::vec2>& path, float at, float dir) {
    glm::vec2 p;
    glm::vec2 d = heading(path, at, dir, p);
    s.P->x = p.x;
    s.P->z = p.y;
    s.yaw = glm::degrees(std::atan2(d.x, d.y));
    s.pitch = 0.0;
}

// Processor time of the whole process, the rasteriser's threads included: steadier than the
// wall clock on a machine shared with other work.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return usage("expected SEED DEPTH");
    uint64_t seed_v = 0, depth_v = 0, frames = 300;
    if (!parse_u64(args[0], seed_v) || seed_v > (UINT64_MAX - 10) / 1000) return usage("SEED must be a non-negative integer");
    if (!parse_u64(args[1], depth_v) || depth_v < 1 || depth_v > static_cast<uint64_t>(mv::MAX_DEPTH))
        return usage("DEPTH must be 1 to 10");
    int width = 1280, height = 800;
    bool hunter = false, split = false;
    std::string shot;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--hunter") {
            hunter = true;
        } else if (a == "--split") {
            split = true;
        } else if (a == "--shot" && i + 1 < args.size()) {
            shot = std::filesystem::absolute(args[++i]).string();
        } else if (a == "--frames" && i + 1 < args.size()) {
            if (!parse_u64(args[++i], frames) || frames < 1 || frames > 100000) return usage("--frames must be 1 to 100000");
        } else if (a == "--size" && i + 1 < args.size()) {
            if (!parse_size(args[++i], width, height)) return usage("--size must be WxH, each 16 to 8192");
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }

    engine::AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    cfg.width = width;
    cfg.height = height;
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "framebench: no window with an OpenGL 3.3 context (try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::path home = std::filesystem::temp_directory_path(ec) / ("framebench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home, ec);
    std::filesystem::current_path(home, ec);
    if (ec) {
        std::fprintf(stderr, "framebench: no temporary folder: %s\n", ec.message().c_str());
        return 1;
    }

    // The game's own start-up and level start, minus the title and the tutorial. The player is
    // walked by hand, so no keyboard or mouse is read.
    mv::startup.GOD = true;
    mv::startup.NO_TUTORIAL = true;
    mv::build_game_tables();
    mv::install_run_hooks();
    engine::set_update_handler([](float dt) { mv::update(dt); });
    engine::set_resize_handler([] { mv::on_window_resized(); });
    mv::set_input_driver([](mv::PlayerInput&, double) {});
    mv::build_player_rig();
    mv::build_hud();
    mv::build_message_log();
    mv::build_screens();
    mv::reset_run();
    mv::p1.P = mv::new_player("krieger");
    mv::hide_screens();
    mv::fade_overlay();
    mv::build_weapon_vm();
    mv::build_shield_vm();
    mv::game.state = mv::State::play;
    mv::run.depth = static_cast<int>(depth_v);
    mv::run.force_jaeger = hunter;
    mv::run.seed = seed_v;
    mv::start_level();
    mv::rebuild_hotbar();
    mv::update_hud();
    mv::apply_ui_layout();
    mv::set_hud_visible(true);

    std::vector<glm::vec2> path = floor_path();
    float total = path_length(path);
    if (split) {
        mv::set_p2_input_driver([](mv::PlayerInput&, double) {});
        mv::enable_coop("krieger");
    }

    // Fragments that passed the depth test: the shading work the frame could not avoid, which,
    // unlike the clock, does not depend on what else the machine is doing.
    GLuint query = 0;
    glGenQueries(1, &query);
    auto frame = [&](uint64_t i) {
        float t = frames > 1 ? static_cast<float>(i) / static_cast<float>(frames - 1) : 0.0f;
        place_player(mv::p1, path, t * total, 1.0f);
        if (split) place_player(mv::p2_seat(), path, (1.0f - t) * total, -1.0f);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        engine::app_step(1.0f / 60.0f);
        glEndQuery(GL_SAMPLES_PASSED);
        glFinish();  // the software rasteriser works on its own threads: count the whole frame
    };
    for (uint64_t i = 0; i < 5; ++i) frame(0);  // uploads and shader variants, not measured

    std::vector<double> ms, cpu_ms, calls, fragments;
    int overlay_calls = 0, instances = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        double t0 = engine::now(), c0 = cpu_seconds();
        frame(i);
        ms.push_back((engine::now() - t0) * 1000.0);
        cpu_ms.push_back((cpu_seconds() - c0) * 1000.0);
        GLuint64 passed = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &passed);
        fragments.push_back(static_cast<double>(passed) / (static_cast<double>(width) * static_cast<double>(height)));
        engine::DrawStats s = engine::last_draw_stats();
        calls.push_back(s.draw_calls + s.overlay_calls);
        overlay_calls = std::max(overlay_calls, s.overlay_calls);
        instances = std::max(instances, s.instances);
    }
    std::printf("level %dx%d depth %d%s, %zu torches, path %.0f units, %dx%d%s, %llu frames, up to %d instances, "
                "up to %d overlay calls, cpu_median_ms %.2f, fragments per pixel %.3f (p99 %.3f)\n",
                mv::level.GW, mv::level.GH, mv::run.depth, mv::level.hunter_level ? " (stalker)" : "", mv::level.torches.size(),
                static_cast<double>(total), width, height, split ? " split" : "", static_cast<unsigned long long>(frames),
                instances, overlay_calls, percentile(cpu_ms, 0.5), percentile(fragments, 0.5), percentile(fragments, 0.99));
    std::printf("frame_median_ms %.2f frame_p99_ms %.2f draw_calls %.0f\n", percentile(ms, 0.5), percentile(ms, 0.99),
                percentile(calls, 0.5));
    int rc = 0;
    if (!shot.empty() && !engine::draw_and_save(shot)) {
        std::fprintf(stderr, "framebench: could not save %s\n", shot.c_str());
        rc = 1;
    }
    glDeleteQueries(1, &query);
    mv::set_input_driver(nullptr);
    mv::set_p2_input_driver(nullptr);
    engine::app_shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
    std::filesystem::remove_all(home, ec);
    return rc;
}
