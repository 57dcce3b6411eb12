// The HUD's per-frame refresh and the minimap's redraw on a 56 x 56 level, fully explored, with
// 30 aggressive creatures and ten markers: the worst a redraw meets.
#include <benchmark/benchmark.h>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/overlay.h"
#include "engine/scene.h"
#include "ui/hud.h"
#include "ui/minimap.h"

namespace {

constexpr int SIDE = 56;

// Fills the shared globals both benchmarks read, from the engine scene up to the hotbar. The run
// is reset before the level and player are set by hand, so the values below are the ones measured.
void explored_level() {
    engine::scene_reset();
    mv::make_startup_textures();
    // The HUD and message log are built once and reused when the second benchmark calls this
    // again.
    if (!engine::ui_alive(mv::hud.stat_e)) {
        mv::build_hud();
        mv::build_message_log();
    }
    mv::run = mv::Run{};
    mv::reset_run();
    mv::game.state = mv::State::play;
    mv::level.GW = mv::level.GH = SIDE;
    mv::level.grid.assign(SIDE * SIDE, 1);
    for (int z = 0; z < SIDE; ++z)
        for (int x = 0; x < SIDE; ++x) {
            // Clears one cell in five of a row, shifted from row to row: at z = 0 that is x = 0,
            // 5, 10, at z = 1 it is x = 1, 6, 11.
            if ((x * 7 + z * 3) % 5 == 0) mv::level.grid[static_cast<size_t>(z * SIDE + x)] = 0;
            mv::level.explored.insert({x, z});
        }
    mv::level.exit_pos = mv::Pos{200.0, 200.0};
    mv::seed(1);
    mv::p1.P = mv::new_player("krieger");
    mv::P().x = mv::P().z = 112.0;
    mv::P().poison_t = 3.0;
    mv::P().hp = 10;
    for (int i = 0; i < 30; ++i) {
        mv::Monster* m = mv::spawn_monster(i % 2 ? "skelett" : "ratte", 10.0 + i * 6.5, 20.0 + (i % 7) * 25.0);
        m->aggro = true;
    }
    for (int i = 0; i < 10; ++i) mv::_apply_marker(5 * i + 2, 40, "P1");
    mv::set_hud_visible(true);
    mv::rebuild_hotbar();
}

void BM_minimap_redraw_56x56(benchmark::State& state) {
    explored_level();
    for (auto _ : state) {
        // The map timer goes back to 0 before each call, so all iterations start from the same
        // state.
        mv::minimap.map_t = 0.0;
        mv::update_minimap(0.0);
    }
    benchmark::DoNotOptimize(mv::minimap.tex);
}
BENCHMARK(BM_minimap_redraw_56x56)->Unit(benchmark::kMicrosecond);

void BM_update_hud(benchmark::State& state) {
    explored_level();
    for (auto _ : state) mv::update_hud();
}
BENCHMARK(BM_update_hud)->Unit(benchmark::kMicrosecond);

}  // namespace
