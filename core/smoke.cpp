/*
 * Plays the game by itself: key input goes into the engine, frames are stepped at a fixed rate,
 * and the player and level state is checked afterwards. The steps share one game and depend on
 * their order: each walking step calls start_game, while the hunger and descent steps carry on
 * with whatever run the last of them left. The first failing step ends the test with result 1.
 */
#include "core/smoke.h"

#include <cmath>
#include <cstdio>

#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/biomes.h"
#include "dungeon/level.h"
#include "engine/app.h"
#include "engine/input.h"

namespace mv {

void smoke_frames(double seconds) {
    // Rounding up gives a fraction of a frame a whole one: 1.0 s is 60 steps, 0.01 s is one.
    int n = static_cast<int>(std::ceil(seconds * 60.0));
    for (int i = 0; i < n; ++i) engine::app_step(1.0f / 60.0f);
}

namespace {

bool walk_and_jump(const std::string& cls) {
    start_game(cls);
    if (!in_state("play") || !run_exists()) return false;
    const Player& p = P();
    double x0 = p.x, z0 = p.z;
    engine::set_key_held("w", true);
    smoke_frames(0.6);
    engine::set_key_held("shift", true);
    smoke_frames(0.4);
    engine::set_key_held("shift", false);
    engine::set_key_held("w", false);
    // The jump comes after the walking keys are released; its height is sampled 0.2 s later, and
    // one more second leaves time to land.
    engine::inject_key("space");
    smoke_frames(0.2);
    double peak = p1.p_y;
    smoke_frames(1.0);
    double moved = std::sqrt((p.x - x0) * (p.x - x0) + (p.z - z0) * (p.z - z0));
    std::printf("  %s: Ebene %d (%s), %dx%d, gelaufen %.2f, Sprunghöhe %.2f, Leben %d/%d, Hunger %d\n", p.cls->name.c_str(),
                run.depth, biome_for(run.depth).name.c_str(), level.GW, level.GH, moved, peak, p.hp, p.maxhp, p.hunger);
    // The exact comparison with 0.0 requires that landing sets the height back to zero, not merely
    // near it.
    return peak > 0.3 && p1.p_y == 0.0;
}

bool upkeep_ticks() {
    Player& p = P();
    int hunger0 = p.hunger;
    smoke_frames(11.0);  // two hunger ticks of five seconds
    std::printf("  Hunger %d -> %d, Mana %d/%d\n", hunger0, p.hunger, p.mp, p.maxmp);
    return p.hunger < hunger0;
}

bool descend_all() {
    while (run.depth < 10) {
        if (!level.exit_pos) return false;
        Player& p = P();
        // Standing on the exit is what triggers the descent; one second of frames must raise the
        // depth by exactly one.
        p.x = level.exit_pos->x;
        p.z = level.exit_pos->z;
        int before = run.depth;
        smoke_frames(1.0);
        if (run.depth != before + 1 || !in_state("play")) return false;
        std::printf("  Ebene %d: %s, %dx%d, %zu Räume, Sonderraum %s\n", run.depth, biome_for(run.depth).name.c_str(),
                    level.GW, level.GH, level.rooms.size(), level.special ? level.special->typ.c_str() : "keiner");
    }
    // The deepest level must have no exit.
    return !level.exit_pos;
}

}  // namespace

std::vector<SmokeStep> smoke_script() {
    return {
        {"Krieger läuft, sprintet und springt", [] { return walk_and_jump("krieger"); }},
        {"Schurke läuft, sprintet und springt", [] { return walk_and_jump("schurke"); }},
        {"Magier läuft, sprintet und springt", [] { return walk_and_jump("magier"); }},
        {"Hunger und Mana ticken", [] { return upkeep_ticks(); }},
        {"Abstieg durch alle Ebenen", [] { return descend_all(); }},
    };
}

int run_smoke() {
    std::printf("SMOKE: Selbsttest startet\n");
    std::fflush(stdout);
    int n = 0;
    for (const SmokeStep& s : smoke_script()) {
        ++n;
        std::printf("SMOKE %d: %s\n", n, s.name.c_str());
        // Flushed before the step runs, so its name is visible even if the step crashes.
        std::fflush(stdout);
        if (!s.run()) {
            std::printf("SMOKE: FEHLGESCHLAGEN bei Schritt %d (%s)\n", n, s.name.c_str());
            return 1;
        }
    }
    std::printf("SMOKE: alles gut (%d Schritte)\n", n);
    return 0;
}

}  // namespace mv
