// Drawing cost under the real GL renderer (llvmpipe when run with SDL_VIDEODRIVER=offscreen):
// frames per second for the largest level the generator makes (a 56 x 56 stalker level) as the
// game builds it, plus 2 000 individually coloured boxes, with one camera and split screen, and
// the upload of the three level meshes.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/level.h"
#include "core/run.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "engine/app.h"
#include "engine/gl_renderer.h"
#include "engine/render.h"
#include "engine/scene.h"

using namespace engine;

namespace {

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

void add_quad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    uint32_t base = uint32_t(m.pos.size());
    for (glm::vec3 p : {a, b, c, d}) {
        m.pos.push_back(p);
        m.col.push_back({1.0f, 1.0f, 1.0f, 1.0f});
    }
    m.uv.insert(m.uv.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.idx.insert(m.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

size_t quads(const mv::LevelMeshes& m) { return (m.walls.idx.size() + m.floors.idx.size() + m.ceils.idx.size()) / 6; }

struct Bench {
    bool ready = false;
    mv::LevelMeshes meshes;
};

Bench& bench() {
    static Bench b;
    return b;
}

glm::vec3 room_middle(size_t i) {
    mv::Pos p = mv::room_centre(mv::level.rooms[i % mv::level.rooms.size()]);
    return {float(p.x), 0.0f, float(p.z)};
}

// One window for the whole run, and the scene built once.
bool setup() {
    Bench& b = bench();
    if (b.ready) return true;
    AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    if (!app_init(cfg)) return false;
    mv::make_startup_textures();
    mv::run = mv::Run{};
    mv::run.depth = 9;
    mv::run.force_jaeger = true;
    mv::seed(mv::level_seed(7, mv::run.depth));
    mv::generate_level();
    mv::build_level();
    b.meshes = mv::build_level_meshes();

    // Creatures of 25 boxes standing in the rooms, every box its own colour.
    Entity root{};
    for (int i = 0; i < BOXES; ++i) {
        if (i % BOXES_PER_CREATURE == 0) {
            // Room 0 holds the first camera; the crowd starts in the next one.
            size_t room = size_t(1 + i / BOXES_PER_CREATURE);
            root = create(Model::none, mv::level_root());
            float jitter = float(i / BOXES_PER_CREATURE / int(mv::level.rooms.size())) * 1.3f;
            set_pos(root, room_middle(room) + glm::vec3(jitter, 0.0f, -jitter));
            set_rot(root, {0.0f, float(i) * 3.0f, 0.0f});
        }
        Entity box = create(Model::cube, root);
        int k = i % BOXES_PER_CREATURE;
        set_pos(box, {float(k % 3) * 0.3f - 0.3f, 0.2f + float(k / 3) * 0.22f, 0.0f});
        set_scale(box, {0.25f, 0.2f, 0.25f});
        set_color(box, {float(hash(uint32_t(i)) % 255) / 255.0f, 0.4f, float(i % 17) / 17.0f, 1.0f});
    }

    glm::vec3 a = room_middle(0), c = room_middle(1);
    Entity cam1 = create();
    set_pos(cam1, a + glm::vec3(0.0f, mv::EYE, 0.0f));
    look_at(cam1, c + glm::vec3(0.0f, 1.0f, 0.0f));
    Entity cam2 = create();
    set_pos(cam2, c + glm::vec3(0.0f, mv::EYE, 0.0f));
    look_at(cam2, a + glm::vec3(0.0f, 1.0f, 0.0f));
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
    state.counters["level_quads"] = double(quads(bench().meshes));
}
BENCHMARK(BM_draw_frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three meshes of `n` quads in all, a third each, laid out as floor tiles.
mv::LevelMeshes synthetic_meshes(int n) {
    mv::LevelMeshes m;
    MeshData* parts[3] = {&m.walls, &m.floors, &m.ceils};
    const float T = mv::TILE;
    for (int i = 0; i < n; ++i) {
        float x = float(i % 160) * T, z = float(i / 160) * T;
        add_quad(*parts[i % 3], {x, 0, z}, {x + T, 0, z}, {x + T, 0, z + T}, {x, 0, z + T});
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
    mv::LevelMeshes synthetic;
    const mv::LevelMeshes& lm = state.range(0) ? (synthetic = synthetic_meshes(int(state.range(0)))) : b.meshes;
    const MeshData* data[3] = {&lm.walls, &lm.floors, &lm.ceils};
    const Entity mesh_e[3] = {mv::level_scene.walls_e, mv::level_scene.floors_e, mv::level_scene.ceils_e};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) set_mesh(mesh_e[i], *data[i]);
        glFinish();
        state.ResumeTiming();
        gl_meshes_prepare();
        glFinish();
    }
    // Leave the level as the draw benchmark expects it.
    const MeshData* own[3] = {&b.meshes.walls, &b.meshes.floors, &b.meshes.ceils};
    for (int i = 0; i < 3; ++i) set_mesh(mesh_e[i], *own[i]);
    state.counters["level_quads"] = double(quads(lm));
}
BENCHMARK(BM_level_mesh_upload)->Arg(0)->Arg(25000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
