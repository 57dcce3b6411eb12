// The work of every frame: the heaviest population (a stalker level at depth 9 with a second
// local player: 69 creatures and the stalker, all awake and chasing) on its 56 x 56 level. The goal for the whole
// world step is under 0.5 ms a frame, for a flow-field rebuild under 0.2 ms. Headless, as the
// dedicated server runs it.
#include <benchmark/benchmark.h>

#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/furniture.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/behaviour.h"
#include "creatures/flow.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "engine/scene.h"

namespace {

struct Spot {
    double x, z;
};

// The level as a run starts it (generated, built and populated, a second player joined), both
// players at the entrance, every creature awake.
std::vector<Spot> setup() {
    engine::scene_reset();
    mv::reset_creatures();
    mv::make_startup_textures();
    mv::players = mv::Players{};
    for (size_t s = 0; s < 2; ++s) mv::players.seat[s].P = mv::new_player(s ? "schurke" : "krieger");
    mv::run = mv::Run{};
    mv::run.depth = 9;
    mv::run.force_jaeger = true;
    mv::seed(mv::level_seed(7, mv::run.depth));
    mv::generate_level();
    mv::build_level();
    mv::populate_level();
    for (size_t s = 0; s < 2; ++s) {
        mv::players.seat[s].P->x = mv::level.entrance.x + s * 1.5;
        mv::players.seat[s].P->z = mv::level.entrance.z;
        mv::players.seat[s].P->hp = mv::players.seat[s].P->maxhp = 1 << 30;
    }
    std::vector<Spot> spots;
    for (const auto& m : mv::creatures.monsters) {
        m->aggro = true;
        spots.push_back({m->x, m->z});
    }
    mv::rebuild_flow();
    return spots;
}

// Puts everyone back every few seconds, so the frames measured stay mostly chasing ones.
void restore(const std::vector<Spot>& spots) {
    for (size_t i = 0; i < spots.size() && i < mv::creatures.monsters.size(); ++i) {
        mv::creatures.monsters[i]->x = spots[i].x;
        mv::creatures.monsters[i]->z = spots[i].z;
    }
}

void world_step(benchmark::State& state, bool whole) {
    std::vector<Spot> spots = setup();
    const double dt = 1.0 / 60.0;
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 240 == 0) {
            state.PauseTiming();
            restore(spots);
            state.ResumeTiming();
        }
        if (whole) {
            mv::flow_timer_step(dt);
            mv::update_monsters(dt);
            mv::update_projectiles(dt);
            mv::update_ground_fires(dt);
            mv::update_schockwellen(dt);
        } else {
            mv::update_monsters(dt);
        }
    }
    state.counters["creatures"] = static_cast<double>(mv::creatures.monsters.size());
    state.counters["shots"] = static_cast<double>(mv::shots.projectiles.size());
    mv::reset_creatures();
}

void update_monsters(benchmark::State& state) { world_step(state, false); }
void whole_world_step(benchmark::State& state) { world_step(state, true); }

void rebuild_flow(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        mv::rebuild_flow();
        benchmark::DoNotOptimize(mv::FLOW.steps.data());
    }
    state.counters["grid"] = mv::level.GW;
    mv::reset_creatures();
}

// Every creature re-tinted at once: the worst frame of the 0.12 s cycle. `fresh` forgets the
// light each creature was tinted by, so every box is written again.
void tint_pass(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    setup();
    for (auto _ : state) {
        for (const auto& m : mv::creatures.monsters) {
            m->tint_t = 0;
            if (fresh) m->lit = glm::dvec3(-1.0);
            mv::update_monster_tint(*m, 0.0);
        }
    }
    size_t boxes = 0;
    for (const auto& m : mv::creatures.monsters) boxes += m->parts.size();
    state.counters["boxes"] = static_cast<double>(boxes);
    mv::reset_creatures();
}

}  // namespace

BENCHMARK(update_monsters)->Name("BM_UpdateMonsters69")->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_world_step)->Name("BM_WorldStep69")->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuild_flow)->Name("BM_RebuildFlow")->Unit(benchmark::kMicrosecond);
BENCHMARK(tint_pass)->Name("BM_TintPass")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
