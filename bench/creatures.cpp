// A level start spawns its whole population at once, models included, so the heaviest one
// must fit in a frame (16.7 ms at 60 fps): a stalker level's 46 creatures, 69 with a second
// local player, a third of them elite, plus the stalker. Headless: what a level start costs the
// dedicated server too.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "assets/textures.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "engine/scene.h"

namespace {

void spawn_level(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    engine::scene_reset();
    mv::run = mv::Run{};
    mv::run.depth = 9;
    mv::run.force_jaeger = true;
    mv::seed(mv::level_seed(7, mv::run.depth));
    mv::make_startup_textures();
    mv::generate_level();
    mv::players = mv::Players{};
    if (count > 46) mv::players.seat[1].P = mv::new_player("schurke");
    const auto& rooms = mv::level.rooms;
    for (auto _ : state) {
        mv::begin_level_creatures(mv::level_root());
        const std::vector<std::string>& pool = mv::biome_monsters(mv::run.depth);
        for (int i = 0; i < count; ++i) {
            const mv::Room& r = rooms[static_cast<size_t>(i) % rooms.size()];
            mv::Monster* m = mv::spawn_monster(mv::choice(pool), (r.x + mv::rr(0, r.w)) * mv::TILE, (r.y + mv::rr(0, r.h)) * mv::TILE);
            if (mv::rnd() < 0.3) mv::make_elite(*m);
        }
        mv::spawn_monster("jaeger", rooms.back().x * mv::TILE, rooms.back().y * mv::TILE);
        benchmark::DoNotOptimize(mv::creatures.monsters.data());
    }
    state.counters["boxes"] = static_cast<double>(engine::entity_count());
    mv::reset_creatures();
}

}  // namespace

BENCHMARK(spawn_level)->Name("BM_SpawnStalkerLevel")->Arg(46)->Arg(69)->Unit(benchmark::kMillisecond);
