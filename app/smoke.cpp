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

// Population places furniture in real levels; here a door, a gate with its lever and a chest
// are set up by hand and used with the "e" key.
bool use_furniture() {
    Player& p = P();
    double ex = level.entrance.x, ez = level.entrance.z;
    size_t chest_i = make_chest(ex + 1.5, ez);
    std::vector<Doorway> ways;
    for (const Doorway& w : find_doorways()) {
        bool secret = false;
        for (const SecretWall& sw : level.secrets) secret |= sw.tx == w.tx && sw.tz == w.tz;
        if (!secret) ways.push_back(w);
    }
    if (ways.size() < 2) return false;
    furniture.doors.push_back(make_door(ways[0].tx, ways[0].tz, ways[0].axis));
    furniture.gates.push_back(make_door(ways[1].tx, ways[1].tz, ways[1].axis, true));
    size_t lever_i = make_lever(ex - 1.5, ez, 0);
    door_blocked_refresh();
    size_t blocked = level.blocked_tiles.size();

    p.x = ex + 0.5;
    p.z = ez;
    engine::inject_key("e");
    smoke_frames(0.5);
    p.x = ex - 0.5;
    engine::inject_key("e");
    smoke_frames(1.5);
    const Chest& chest = furniture.chests[chest_i];
    const Lever& lever = furniture.levers[lever_i];
    Door& door = furniture.doors[0];
    double off = 2.2;
    p.x = door.x + (door.axis == 'x' ? off : 0.0);
    p.z = door.z + (door.axis == 'z' ? off : 0.0);
    if (collides(p.x, p.z, 0.7)) {
        p.x = door.x - (door.axis == 'x' ? off : 0.0);
        p.z = door.z - (door.axis == 'z' ? off : 0.0);
    }
    // Loot from the chest may lie in reach: the use key takes items first, as a player's would.
    for (int i = 0; i < 8 && !door.open; ++i) {
        engine::inject_key("e");
        smoke_frames(0.5);
    }
    std::printf("  Truhe %s, Hebel %s, Gitter %s, Tür %s, blockierte Felder %zu -> %zu\n", chest.opened ? "offen" : "zu",
                lever.used ? "gezogen" : "nicht gezogen", furniture.gates[0].open ? "oben" : "unten", door.open ? "offen" : "zu",
                blocked, level.blocked_tiles.size());
    const Door& gate = furniture.gates[0];
    bool passable = !level.blocked_tiles.count({door.tx, door.tz}) && !level.blocked_tiles.count({gate.tx, gate.tz});
    return chest.opened && lever.used && gate.open && door.open && passable;
}

bool descend_all() {
    while (run.depth < 10) {
        if (!level.exit_pos) return false;
        Player& p = P();
        p.x = level.exit_pos->x;
        p.z = level.exit_pos->z;
        int before = run.depth;
        smoke_frames(1.0);
        if (run.depth != before + 1 || !in_state(State::play)) return false;
        std::printf("  Ebene %d: %s, %dx%d, %zu Räume, Sonderraum %s\n", run.depth, biome_for(run.depth).name.c_str(),
                    level.GW, level.GH, level.rooms.size(), level.special ? special_name(level.special->typ) : "keiner");
    }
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
    // A fixed stream: the self-run checks the same levels every time.
    seed(SMOKE_SEED);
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
