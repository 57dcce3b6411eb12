// Walking and sight queries, called many times per frame by every creature.
#include <benchmark/benchmark.h>

#include "base/random.h"
#include "core/grid.h"
#include "core/run.h"
#include "dungeon/generator.h"

using namespace mv;

namespace {

void make_level() {
    // Seeding comes before generate_level, so both benchmarks query the same level.
    seed(level_seed(9, 9));
    run.depth = 9;
    run.force_jaeger = true;  // the largest grid: 56 x 56
    generate_level();
}

void BM_move_xz(benchmark::State& state) {
    make_level();
    double x = level.entrance.x, z = level.entrance.z;
    double dx = 0.07, dz = 0.05;
    for (auto _ : state) {
        move_xz(x, z, dx, dz, 0.7);
        // Looks four steps ahead, 0.28 in x or 0.2 in z, and turns each axis on its own, so the
        // walker keeps moving. An iteration therefore times one move and two collision checks.
        if (collides(x + dx * 4, z, 0.7)) dx = -dx;
        if (collides(x, z + dz * 4, 0.7)) dz = -dz;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_move_xz);

void BM_has_los(benchmark::State& state) {
    make_level();
    std::vector<std::pair<double, double>> pts;
    for (const Room& r : level.rooms) pts.push_back({room_centre(r).x, room_centre(r).z});
    size_t i = 0;
    for (auto _ : state) {
        const auto& a = pts[i % pts.size()];
        // The stride varies the pairs: i = 0 joins rooms 0 and 3. Both ends can coincide, as with
        // nine rooms at i = 1.
        const auto& b = pts[(i * 7 + 3) % pts.size()];
        benchmark::DoNotOptimize(has_los(a.first, a.second, b.first, b.second));
        ++i;
    }
}
BENCHMARK(BM_has_los);

}  // namespace
