// Drawing cost under the real GL renderer (llvmpipe when run with SDL_VIDEODRIVER=offscreen):
// frames per second for a level of three static meshes on a 56 x 56 grid plus 2 000 individually
// coloured boxes, with one camera and split screen, and the upload of the three level meshes.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/app.h"
#include "engine/gl_renderer.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"

using namespace engine;

namespace {

constexpr int GRID = 56;
constexpr float TILE = 4.0f;
constexpr float WALL_H = 4.0f;
constexpr int BOXES = 2000;
constexpr int BOXES_PER_CREATURE = 25;

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

struct Level {
    std::vector<uint8_t> floor = std::vector<uint8_t>(GRID * GRID, 0);
    std::vector<glm::ivec2> rooms;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < GRID && y < GRID && floor[size_t(y * GRID + x)]; }
    void carve(int x, int y) {
        if (x >= 0 && y >= 0 && x < GRID && y < GRID) floor[size_t(y * GRID + x)] = 1;
    }
};

// Rooms joined by corridors, about as full as the game's largest levels.
Level make_level() {
    Level lv;
    uint32_t seed = 7;
    auto rnd = [&](int n) { return int(hash(seed++) % uint32_t(n)); };
    for (int r = 0; r < 60; ++r) {
        int w = 4 + rnd(7), h = 4 + rnd(7);
        int x0 = 1 + rnd(GRID - w - 2), y0 = 1 + rnd(GRID - h - 2);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) lv.carve(x, y);
        lv.rooms.push_back({x0 + w / 2, y0 + h / 2});
    }
    for (size_t r = 1; r < lv.rooms.size(); ++r) {
        glm::ivec2 a = lv.rooms[r - 1], b = lv.rooms[r];
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) lv.carve(x, a.y);
        for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) lv.carve(b.x, y);
    }
    return lv;
}

void add_quad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float shade) {
    uint32_t base = uint32_t(m.pos.size());
    for (glm::vec3 p : {a, b, c, d}) {
        m.pos.push_back(p);
        float l = shade * (0.3f + 0.7f * float(hash(uint32_t(p.x * 7.0f + p.z * 131.0f + p.y)) % 100) / 100.0f);
        m.col.push_back({l, l * 0.9f, l * 0.8f, 1.0f});
    }
    m.uv.insert(m.uv.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.idx.insert(m.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

struct LevelMeshes {
    MeshData walls, floors, ceilings;
    size_t quads() const { return (walls.idx.size() + floors.idx.size() + ceilings.idx.size()) / 6; }
};

LevelMeshes make_meshes(const Level& lv) {
    LevelMeshes m;
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            if (!lv.at(x, y)) continue;
            float x0 = float(x) * TILE, x1 = x0 + TILE, z0 = float(y) * TILE, z1 = z0 + TILE;
            add_quad(m.floors, {x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, 1.0f);
            add_quad(m.ceilings, {x0, WALL_H, z0}, {x1, WALL_H, z0}, {x1, WALL_H, z1}, {x0, WALL_H, z1}, 0.75f);
            if (!lv.at(x, y - 1)) add_quad(m.walls, {x0, 0, z0}, {x1, 0, z0}, {x1, WALL_H, z0}, {x0, WALL_H, z0}, 0.95f);
            if (!lv.at(x, y + 1)) add_quad(m.walls, {x1, 0, z1}, {x0, 0, z1}, {x0, WALL_H, z1}, {x1, WALL_H, z1}, 0.95f);
            if (!lv.at(x - 1, y)) add_quad(m.walls, {x0, 0, z1}, {x0, 0, z0}, {x0, WALL_H, z0}, {x0, WALL_H, z1}, 0.95f);
            if (!lv.at(x + 1, y)) add_quad(m.walls, {x1, 0, z0}, {x1, 0, z1}, {x1, WALL_H, z1}, {x1, WALL_H, z0}, 0.95f);
        }
    return m;
}

Raster noise_image(uint32_t salt) {
    Raster img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t v = uint8_t(90 + hash(salt + uint32_t(y * 32 + x)) % 100);
            img.set(x, y, {v, v, v, 255});
        }
    return img;
}

struct Bench {
    bool ready = false;
    Level level;
    LevelMeshes meshes;
    Entity mesh_e[3];
};

Bench& bench() {
    static Bench b;
    return b;
}

// One window for the whole run, and the scene built once.
bool setup() {
    Bench& b = bench();
    if (b.ready) return true;
    AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    if (!app_init(cfg)) return false;
    b.level = make_level();
    b.meshes = make_meshes(b.level);

    render.fog_on = true;
    render.fog_density = 0.055f;
    Entity level_root = create();
    const MeshData* data[3] = {&b.meshes.walls, &b.meshes.floors, &b.meshes.ceilings};
    for (int i = 0; i < 3; ++i) {
        b.mesh_e[i] = create(Model::mesh, level_root);
        set_mesh(b.mesh_e[i], *data[i]);
        set_double_sided(b.mesh_e[i], true);
        set_texture(b.mesh_e[i], texture_create(noise_image(uint32_t(i) * 4096u)));
    }
    // Creatures of 25 boxes standing in the rooms, every box its own colour.
    Entity root{};
    for (int i = 0; i < BOXES; ++i) {
        if (i % BOXES_PER_CREATURE == 0) {
            // Room 0 holds the first camera; the crowd starts in the next one.
            glm::ivec2 cell = b.level.rooms[size_t(1 + i / BOXES_PER_CREATURE) % b.level.rooms.size()];
            root = create(Model::none, level_root);
            float jitter = float(i / BOXES_PER_CREATURE / int(b.level.rooms.size())) * 1.3f;
            set_pos(root, {(float(cell.x) + 0.5f) * TILE + jitter, 0.0f, (float(cell.y) + 0.5f) * TILE - jitter});
            set_rot(root, {0.0f, float(i) * 3.0f, 0.0f});
        }
        Entity box = create(Model::cube, root);
        int k = i % BOXES_PER_CREATURE;
        set_pos(box, {float(k % 3) * 0.3f - 0.3f, 0.2f + float(k / 3) * 0.22f, 0.0f});
        set_scale(box, {0.25f, 0.2f, 0.25f});
        set_color(box, {float(hash(uint32_t(i)) % 255) / 255.0f, 0.4f, float(i % 17) / 17.0f, 1.0f});
    }

    glm::ivec2 a = b.level.rooms[0], c = b.level.rooms[1];
    Entity cam1 = create();
    set_pos(cam1, {(float(a.x) + 0.5f) * TILE, 2.0f, (float(a.y) + 0.5f) * TILE});
    look_at(cam1, {(float(c.x) + 0.5f) * TILE, 1.0f, (float(c.y) + 0.5f) * TILE});
    Entity cam2 = create();
    set_pos(cam2, {(float(c.x) + 0.5f) * TILE, 2.0f, (float(c.y) + 0.5f) * TILE});
    look_at(cam2, {(float(a.x) + 0.5f) * TILE, 1.0f, (float(a.y) + 0.5f) * TILE});
    render.cams[0] = Camera{cam1, true};
    render.cams[1] = Camera{cam2, false};
    b.ready = true;
    return true;
}

void BM_draw_frame(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no window with a GL 3.3 context (run with SDL_VIDEODRIVER=offscreen)");
        return;
    }
    bool split = state.range(0) == 2;
    render.cams[0].region = split ? glm::vec4(0, 0, 0.5f, 1) : glm::vec4(0, 0, 1, 1);
    render.cams[1].active = split;
    render.cams[1].region = {0.5f, 0, 1, 1};
    app_step(1.0f / 60.0f);  // uploads everything once
    for (auto _ : state) {
        app_step(1.0f / 60.0f);
        glFinish();  // llvmpipe renders on its own threads; count the whole frame
    }
    DrawStats s = last_draw_stats();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = s.draw_calls;
    state.counters["instances"] = s.instances;
    state.counters["level_quads"] = double(bench().meshes.quads());
}
BENCHMARK(BM_draw_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three meshes of `quads` quads in all, a third each, laid out as floor tiles.
LevelMeshes synthetic_meshes(int quads) {
    LevelMeshes m;
    MeshData* parts[3] = {&m.walls, &m.floors, &m.ceilings};
    for (int i = 0; i < quads; ++i) {
        float x = float(i % 160) * TILE, z = float(i / 160) * TILE;
        add_quad(*parts[i % 3], {x, 0, z}, {x + TILE, 0, z}, {x + TILE, 0, z + TILE}, {x, 0, z + TILE}, 1.0f);
    }
    return m;
}

// Building a level replaces its three meshes; their upload happens within that frame.
// Argument 0 uploads the benchmark's level, any other the worst case of that many quads.
void BM_level_mesh_upload(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no window with a GL 3.3 context (run with SDL_VIDEODRIVER=offscreen)");
        return;
    }
    Bench& b = bench();
    LevelMeshes synthetic;
    const LevelMeshes& lm = state.range(0) ? (synthetic = synthetic_meshes(int(state.range(0)))) : b.meshes;
    const MeshData* data[3] = {&lm.walls, &lm.floors, &lm.ceilings};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) set_mesh(b.mesh_e[i], *data[i]);
        glFinish();
        state.ResumeTiming();
        gl_meshes_prepare();
        glFinish();
    }
    // Leave the level as the draw benchmark expects it.
    set_mesh(b.mesh_e[0], b.meshes.walls);
    set_mesh(b.mesh_e[1], b.meshes.floors);
    set_mesh(b.mesh_e[2], b.meshes.ceilings);
    state.counters["level_quads"] = double(lm.quads());
}
BENCHMARK(BM_level_mesh_upload)->Arg(0)->Arg(25000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
