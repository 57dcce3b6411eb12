// A level is generated, built and populated inside one frame, so generation must stay far
// below a frame's budget even on the largest grid.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/random.h"
#include "core/run.h"
#include "dungeon/generator.h"

namespace {

void generate(benchmark::State& state, int depth, bool hunter) {
    uint64_t s = 1;
    for (auto _ : state) {
        mv::run = mv::Run{};
        mv::run.depth = depth;
        mv::run.force_jaeger = hunter;
        mv::seed(mv::level_seed(s++, depth));
        mv::generate_level();
        benchmark::DoNotOptimize(mv::level.grid.data());
    }
}

void BM_StalkerLevel56(benchmark::State& state) { generate(state, 9, true); }
void BM_Depth9Level(benchmark::State& state) { generate(state, 9, false); }

}  // namespace

BENCHMARK(BM_StalkerLevel56)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Depth9Level)->Unit(benchmark::kMicrosecond);
