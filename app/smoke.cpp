/*
 * Plays a fixed script against the real game and stops at the first step that fails. The steps
 * share one running game and build on each other: the three class steps each start a run, and the
 * upkeep, furniture and descent steps go on with the last of them. The code here lets time pass
 * through smoke_frames, so an injected key or a changed position is followed by enough frames for
 * the game to answer it.
 */
#include "app/smoke.h"

#include <cmath>
#include <cstdio>

#include "app/run_flow.h"
#include "base/random.h"
#include "core/biomes.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/doors.h"
#include "engine/app.h"
#include "engine/input.h"

namespace mv {

namespace {
constexpr uint64_t SMOKE_SEED = 7;
}

void smoke_frames(double seconds) {
    // Rounded up, so a short positive time still steps a frame: 0.5 s gives 30 frames, 0.01 s
    // gives 1.
    int n = static_cast<int>(std::ceil(seconds * 60.0));
    for (int i = 0; i < n; ++i) engine::app_step(1.0f / 60.0f);
}

namespace {

bool walk_and_jump(const std::string& cls) {
    start_game(cls);
    if (!in_state(State::play) || !run_exists()) return false;
    const Player& p = P();
    double x0 = p.x, z0 = p.z;
    engine::set_key_held("w", true);
    smoke_frames(0.6);
    engine::set_key_held("shift", true);
    smoke_frames(0.4);
    engine::set_key_held("shift", false);
    engine::set_key_held("w", false);
    engine::inject_key("space");
    smoke_frames(0.2);
    // The height is sampled about 0.2 s after the key press, and the further second lets the
    // player land. Passing takes more than 0.3 here and exactly 0.0 at the end; the distance
    // walked is only printed.
    double peak = p1.p_y;
    smoke_frames(1.0);
    double moved = std::sqrt((p.x - x0) * (p.x - x0) + (p.z - z0) * (p.z - z0));
    std::printf("  %s: Ebene %d (%s), %dx%d, gelaufen %.2f, Sprunghöhe %.2f, Leben %d/%d, Hunger %d\n", p.cls->name.c_str(),
                run.depth, biome_for(run.depth).name.c_str(), level.GW, level.GH, moved, peak, p.hp, p.maxhp, p.hunger);
    return peak > 0.3 && p1.p_y == 0.0;
}

bool upkeep_ticks() {
    Player& p = P();
    int hunger0 = p.hunger;
    smoke_frames(11.0);  // two hunger ticks of five seconds
    std::printf("  Hunger %d -> %d, Mana %d/%d\n", hunger0, p.hunger, p.mp, p.maxmp);
    return p.hunger < hunger0;
}

// A lever that raises a closed gate, and that no door near it shadows (the door would take the
// use key), or -1.
int gate_lever() {
    for (size_t i = 0; i < furniture.levers.size(); ++i) {
        const Lever& lv = furniture.levers[i];
        // The sign of target is tested before it serves as an index into gates.
        if (lv.used || lv.target < 0 || furniture.gates[static_cast<size_t>(lv.target)].open) continue;
        if (near_door(lv.x, lv.z) < 0) return static_cast<int>(i);
    }
    return -1;
}

// Presses the use key at (x, z) until `done`; items lying in reach are taken first, as a
// player's key would.
template <class Done>
bool use_at(double x, double z, Done done) {
    Player& p = P();
    // done is asked before each press, so nothing more is pressed once it holds. Otherwise up to 8
    // presses, 0.5 s apart, get about 4 s in all, each from the same spot even if the player was
    // moved in between.
    for (int i = 0; i < 8 && !done(); ++i) {
        p.x = x;
        p.z = z;
        engine::inject_key("e");
        smoke_frames(0.5);
    }
    return done();
}

// The populated level's own chest, lever, gate and door, used with the "e" key. Level starts are
// repeated until one has all of them.
bool use_furniture() {
    for (int i = 0; i < 40 && (furniture.doors.empty() || furniture.chests.empty() || gate_lever() < 0); ++i) {
        run.seed += 1;  // the same seed would build the same level again
        start_level();
    }
    int li = gate_lever();
    // The loop above also ends after 40 restarts without success, so the parts are checked again
    // before they are indexed.
    if (furniture.doors.empty() || furniture.chests.empty() || li < 0) return false;
    size_t blocked = level.blocked_tiles.size();

    const Chest& chest = furniture.chests[0];
    bool chest_ok = use_at(chest.x + 0.5, chest.z, [&] { return chest.opened; });
    const Lever& lever = furniture.levers[static_cast<size_t>(li)];
    const Door& gate = furniture.gates[static_cast<size_t>(lever.target)];
    bool lever_ok = use_at(lever.x, lever.z, [&] { return lever.used; });
    smoke_frames(1.5);
    const Door& door = furniture.doors[0];
    // The player stands 2.2 off the door along its axis or, if that spot collides, on the opposite
    // side: for axis 'x' first x + 2.2, then x - 2.2.
    double off = 2.2, dx = door.axis == 'x' ? off : 0.0, dz = door.axis == 'z' ? off : 0.0;
    if (collides(door.x + dx, door.z + dz, 0.7)) {
        dx = -dx;
        dz = -dz;
    }
    bool door_ok = use_at(door.x + dx, door.z + dz, [&] { return door.open; });
    std::printf("  Truhe %s, Hebel %s, Gitter %s, Tür %s, blockierte Felder %zu -> %zu\n", chest.opened ? "offen" : "zu",
                lever.used ? "gezogen" : "nicht gezogen", gate.open ? "oben" : "unten", door.open ? "offen" : "zu", blocked,
                level.blocked_tiles.size());
    // The open flags are not enough: the tiles of door and gate must also be gone from
    // blocked_tiles.
    bool passable = !level.blocked_tiles.count({door.tx, door.tz}) && !level.blocked_tiles.count({gate.tx, gate.tz});
    return chest_ok && lever_ok && door_ok && gate.open && passable;
}

bool descend_all() {
    while (run.depth < 10) {
        if (!level.exit_pos) return false;
        Player& p = P();
        p.x = level.exit_pos->x;
        p.z = level.exit_pos->z;
        int before = run.depth;
        // One second outlasts the 0.45 s that descend() waits before it raises the depth and
        // returns to play.
        smoke_frames(1.0);
        if (run.depth != before + 1 || !in_state(State::play)) return false;
        std::printf("  Ebene %d: %s, %dx%d, %zu Räume, Sonderraum %s\n", run.depth, biome_for(run.depth).name.c_str(),
                    level.GW, level.GH, level.rooms.size(), level.special ? special_name(level.special->typ) : "keiner");
    }
    // The loop ends at depth 10, which must have no exit, while every level before it needs one.
    return !level.exit_pos;
}

}  // namespace

std::vector<SmokeStep> smoke_script() {
    return {
        {"Krieger läuft, sprintet und springt", [] { return walk_and_jump("krieger"); }},
        {"Schurke läuft, sprintet und springt", [] { return walk_and_jump("schurke"); }},
        {"Magier läuft, sprintet und springt", [] { return walk_and_jump("magier"); }},
        {"Hunger und Mana ticken", [] { return upkeep_ticks(); }},
        {"Truhe, Hebel, Gitter und Tür mit [E]", [] { return use_furniture(); }},
        {"Abstieg durch alle Ebenen", [] { return descend_all(); }},
    };
}

int run_smoke() {
    // A fixed seed: the self-run checks the same levels every time.
    seed(SMOKE_SEED);
    // start_game falls back to this when it is given no seed, so all three class steps begin with
    // the same run seed.
    startup.RUN_SEED = SMOKE_SEED;
    std::printf("SMOKE: Selbsttest startet\n");
    std::fflush(stdout);
    int n = 0;
    for (const SmokeStep& s : smoke_script()) {
        ++n;
        std::printf("SMOKE %d: %s\n", n, s.name.c_str());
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
