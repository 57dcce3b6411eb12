// A level is generated, built and populated inside the one black frame between levels. The
// heaviest start is a stalker level on the largest grid with a second player joined: 69 creatures
// and everything else a level holds; the goal for the whole start is under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "assets/textures.h"
#include "base/random.h"
#include "core/furniture.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "dungeon/props.h"
#include "items/ground.h"

namespace {

void heaviest_run() {
    mv::make_startup_textures();
    mv::players.seat[1].P = mv::new_player("schurke");
}

void start_heaviest(uint64_t s) {
    mv::run = mv::Run{};
    mv::run.depth = 9;
    mv::run.force_jaeger = true;
    mv::seed(mv::level_seed(s, 9));
    mv::generate_level();
}

void report(benchmark::State& state) {
    state.counters["grid"] = mv::level.GW;
    state.counters["creatures"] = static_cast<double>(mv::creatures.monsters.size());
    state.counters["items"] = static_cast<double>(mv::ground.items.size());
    state.counters["props"] = static_cast<double>(mv::decor.props.size());
}

void BM_StartHeaviestLevel(benchmark::State& state) {
    heaviest_run();
    uint64_t s = 1;
    for (auto _ : state) {
        start_heaviest(s++ % 16);
        mv::build_level();
        mv::populate_level();
        benchmark::DoNotOptimize(mv::creatures.monsters.data());
    }
    report(state);
}

void BM_PopulateHeaviestLevel(benchmark::State& state) {
    heaviest_run();
    uint64_t s = 1;
    for (auto _ : state) {
        state.PauseTiming();
        start_heaviest(s++ % 16);
        mv::build_level();
        state.ResumeTiming();
        mv::populate_level();
        benchmark::DoNotOptimize(mv::creatures.monsters.data());
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_StartHeaviestLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopulateHeaviestLevel)->Unit(benchmark::kMillisecond);
