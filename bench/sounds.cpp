// Start-up cost of the synthesised sounds: the first start renders and writes every file, later
// starts only load them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "assets/sounds.h"
#include "base/random.h"
#include "engine/audio.h"

namespace {

namespace fs = std::filesystem;

// Runs in a scratch folder so the user's own "snd" is never touched.
struct ScratchDir {
    fs::path old = fs::current_path(), dir;
    ScratchDir() {
        char tmpl[] = "/tmp/morvath_bench_snd_XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::current_path(dir);
    }
    ~ScratchDir() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

void BM_RenderAll(benchmark::State& state) {
    mv::seed(1);
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& def : mv::SOUND_DEFS) n += mv::_synth_events(def.events).size();
        n += mv::_synth_wind_samples().size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RenderAll)->Unit(benchmark::kMillisecond);

// Loading adds to the mixer for good, so these run a fixed, small number of times.
void BM_FirstStart(benchmark::State& state) {
    ScratchDir scratch;
    engine::audio_init(true);
    mv::seed(1);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all("snd");
        state.ResumeTiming();
        mv::init_sounds();
    }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LaterStart(benchmark::State& state) {
    ScratchDir scratch;
    engine::audio_init(true);
    mv::init_sounds();
    for (auto _ : state) mv::init_sounds();
}
BENCHMARK(BM_LaterStart)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
