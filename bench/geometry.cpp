// The level is built inside the one black frame between levels, next to generation and
// population, so building the largest grid (56 x 56, a stalker level) has to stay within a few
// milliseconds, GPU upload included. light_at runs once per mesh vertex of every build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/run.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "engine/app.h"
#include "engine/render.h"
#include "engine/scene.h"

namespace {

void largest_level() {
    mv::make_startup_textures();
    mv::run = mv::Run{};
    mv::run.depth = 9;
    mv::run.force_jaeger = true;
    mv::seed(mv::level_seed(7, 9));
    mv::generate_level();
}

size_t mesh_vertices() {
    size_t n = 0;
    for (engine::Entity e : {mv::level_scene.walls_e, mv::level_scene.floors_e, mv::level_scene.ceils_e})
        if (const engine::MeshData* m = engine::mesh(e)) n += m->pos.size();
    return n;
}

void report(benchmark::State& state) {
    state.counters["grid"] = mv::level.GW;
    state.counters["torches"] = static_cast<double>(mv::level.torches.size());
    state.counters["vertices"] = static_cast<double>(mesh_vertices());
}

// Scene data only: meshes, torches, exit, the three textures (what a headless server pays).
void BM_BuildLevel56(benchmark::State& state) {
    largest_level();
    for (auto _ : state) {
        mv::build_level();
        benchmark::DoNotOptimize(mv::level_scene.walls_e);
    }
    report(state);
}

// The same plus what the renderer does with it on the next frame: mesh and texture upload
// and one drawn frame, under a real GL context.
// `rebuild` false gives the cost of the frame alone, to tell upload from drawing.
void drawn(benchmark::State& state, bool rebuild) {
    static bool gl = [] {
        engine::AppConfig cfg;
        cfg.vsync = false;
        return engine::app_init(cfg);
    }();
    if (!gl) {
        state.SkipWithError("no GL context (try SDL_VIDEODRIVER=offscreen)");
        return;
    }
    largest_level();
    mv::build_level();
    engine::Entity cam = engine::create();
    engine::set_pos(cam, {static_cast<float>(mv::level.entrance.x), 2.0f, static_cast<float>(mv::level.entrance.z)});
    engine::render.cams[0] = engine::Camera{cam, true, 82.0f};
    engine::app_step(1.0f / 60.0f);
    for (auto _ : state) {
        if (rebuild) mv::build_level();
        engine::app_step(1.0f / 60.0f);
    }
    report(state);
    state.counters["draw_calls"] = engine::last_draw_stats().draw_calls;
}

void BM_BuildLevel56Drawn(benchmark::State& state) { drawn(state, true); }
void BM_FrameOnly56(benchmark::State& state) { drawn(state, false); }

// One build's worth of light_at calls: one per mesh vertex.
void BM_LightAtPerLevel(benchmark::State& state) {
    largest_level();
    mv::LevelMeshes m = mv::build_level_meshes();
    std::vector<glm::vec3> points;
    for (const engine::MeshData* d : {&m.walls, &m.floors, &m.ceils}) points.insert(points.end(), d->pos.begin(), d->pos.end());
    for (auto _ : state) {
        glm::dvec3 sum(0.0);
        for (glm::vec3 p : points) sum += mv::light_at(p.x, p.y, p.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
    state.counters["calls_per_level"] = static_cast<double>(points.size());
    state.counters["torches"] = static_cast<double>(mv::level.torches.size());
}

}  // namespace

BENCHMARK(BM_BuildLevel56)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightAtPerLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLevel56Drawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOnly56)->Unit(benchmark::kMillisecond);
