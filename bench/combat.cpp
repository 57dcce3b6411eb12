// Combat at its heaviest: a cleave among every creature of a crowded level, a death with full
// dismemberment while they all live, and a frame of the effect caps (70 debris, 140 particles).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "combat/death.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/game.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/scene.h"
#include "items/ground.h"

namespace {

constexpr int CROWD = 69;

// An open 24 x 24 floor, the first player in its middle looking along +z, and the crowd ahead.
void arena() {
    // Everything the rounds depend on is rebuilt here, so each benchmark starts from the same
    // state whatever ran before it.
    engine::scene_reset();
    mv::make_startup_textures();
    mv::run = mv::Run{};
    mv::reset_run();
    mv::game.state = mv::State::play;
    mv::level.GW = mv::level.GH = 24;
    mv::level.grid.assign(24 * 24, 1);
    // A fixed seed makes the random choices repeat from run to run, which keeps timings
    // comparable.
    mv::seed(1);
    mv::p1.P = mv::new_player("krieger");
    mv::P().x = mv::P().z = 48.0;
    mv::P().weapons = {{"axt", 4}};
    static const char* const KINDS[] = {"skelett", "goblin", "ratte", "troll", "spinne", "schleim", "fledermaus"};
    // Rows of ten, 0.7 apart in x and 0.5 in z, with the seven kinds taking turns: i = 68 is kind
    // 5 at x = 50.6, z = 52.0.
    for (int i = 0; i < CROWD; ++i) {
        mv::Monster* m = mv::spawn_monster(KINDS[i % 7], 45.0 + (i % 10) * 0.7, 49.0 + (i / 10) * 0.5);
        // A million hit points keep repeated blows from thinning the crowd, and starting hp equal
        // to maxhp lets a later hp < maxhp mean "was hit".
        m->hp = m->maxhp = 1000000;
    }
}

// Clears what a blow left behind, so every round starts from the same scene.
void sweep_effects() {
    // Entities go first, because replacing gore drops the handles needed to destroy them.
    for (const mv::Particle& p : mv::gore.particles) engine::destroy(p.e);
    for (const mv::Floater& f : mv::gore.floaters) engine::destroy(f.e);
    mv::gore = mv::Gore{};
}

void BM_cleave_among_the_crowd(benchmark::State& state) {
    arena();
    // Positions are paired with creatures by index, so the restore below relies on the list
    // keeping its size and order between rounds.
    std::vector<glm::dvec2> home;
    for (const auto& m : mv::creatures.monsters) home.push_back({m->x, m->z});
    for (auto _ : state) {
        mv::p1.attack.swing_over = false;
        mv::resolve_strike(mv::p1);
        // Clearing up and moving the crowd back are kept out of the measured time.
        state.PauseTiming();
        sweep_effects();
        for (size_t i = 0; i < home.size(); ++i) {
            mv::creatures.monsters[i]->x = home[i].x;
            mv::creatures.monsters[i]->z = home[i].y;
        }
        state.ResumeTiming();
    }
    // Damage adds up over the rounds, so this counts creatures hit at least once in the whole run,
    // not per blow.
    int hit = 0;
    for (const auto& m : mv::creatures.monsters) hit += m->hp < m->maxhp;
    state.counters["creatures_hit"] = hit;
    mv::reset_run();
}
BENCHMARK(BM_cleave_among_the_crowd)->Unit(benchmark::kMicrosecond);

void BM_death_with_dismemberment(benchmark::State& state) {
    arena();
    for (auto _ : state) {
        state.PauseTiming();
        // Spawning happens with the clock stopped, leaving start_death alone in the measurement.
        mv::Monster* m = mv::spawn_monster("skelett", 48.0, 52.0);
        state.ResumeTiming();
        mv::start_death(*m);
        state.PauseTiming();
        for (const mv::Debris& d : mv::gore.debris) engine::destroy(d.e);
        mv::gore = mv::Gore{};
        // Ground items are cleared along with the debris, so drops don't pile up from round to
        // round.
        for (const mv::GroundItem& it : mv::ground.items) engine::destroy(it.e);
        mv::ground = mv::Ground{};
        state.ResumeTiming();
    }
    mv::reset_run();
}
BENCHMARK(BM_death_with_dismemberment)->Unit(benchmark::kMicrosecond);

void BM_effects_frame_at_the_caps(benchmark::State& state) {
    arena();
    for (int i = 0; i < 70; ++i) {
        engine::Entity e = mv::add_box(mv::level_root(), {48, 1, 52}, glm::vec3(0.2f), {1, 1, 1, 1});
        mv::add_debris(e, {48, 1, 52}, {1, 3, 1}, 100, 100, 1e9);
    }
    mv::burst(48, 1, 52, "#ff0000", 140);
    // The huge lifetime keeps particles from running out during the loop, so later frames cost as
    // much as the first.
    for (auto& p : mv::gore.particles) p.life = 1e9;
    for (auto _ : state) {
        mv::update_debris(1.0 / 60.0);
        mv::update_fx(1.0 / 60.0);
    }
    // Read after the loop, these show whether the load held until the end.
    state.counters["debris"] = static_cast<double>(mv::gore.debris.size());
    state.counters["particles"] = static_cast<double>(mv::gore.particles.size());
    mv::reset_run();
}
BENCHMARK(BM_effects_frame_at_the_caps)->Unit(benchmark::kMicrosecond);

}  // namespace
