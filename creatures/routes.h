#pragma once
// What creature rules ask of the layers above them: combat's damage and hit feedback, the doors'
// models. Combat and the run flow install these at start-up; until then (tools, tests) a rule
// makes the plain change of state itself and purely visual feedback is left out.
#include <string>

#include <glm/glm.hpp>

#include "creatures/targets.h"

namespace mv {

struct Monster;
struct Door;

struct CreatureRoutes {
    // A player's shot lands on a creature (armour-free magic damage, knock-back, death).
    void (*hit_creature)(Monster& m, int dmg, bool magic, int seat) = nullptr;
    // A companion's blow on a creature; `src` is where he stands.
    void (*npc_hit)(Monster& m, int dmg, glm::dvec2 src) = nullptr;
    // A creature's blow on a companion.
    void (*npc_take_companion)(Monster& companion, int dmg, Monster& attacker) = nullptr;
    void (*alert_pack)(const Monster& m) = nullptr;
    // A creature's hit points ran out without a blow (burning, poison): it dies where it stands.
    void (*kill)(Monster& m) = nullptr;
    void (*player_poison)(int seat, double dur) = nullptr;
    void (*player_burn)(int seat, double dur) = nullptr;
    // A player's swing is recent enough to dodge (seconds left, 0 for none).
    double (*player_swing_t)() = nullptr;
    void (*burst)(double x, double y, double z, const std::string& hexcol, int n, double spd) = nullptr;
    void (*floater)(double x, double y, double z, const std::string& text, const std::string& hexcol) = nullptr;
    void (*shake)(float amp) = nullptr;
    void (*puff)(double x, double y, double z) = nullptr;  // a shadow puff
    // A heavy creature breaks a closed door or gate.
    void (*smash_door)(Door& d) = nullptr;
};
extern CreatureRoutes creature_routes;

// The routes, or their plain stand-ins where none is installed.
void cr_hit_creature(Monster& m, int dmg, bool magic, int seat);
void cr_npc_hit(Monster& m, int dmg, glm::dvec2 src);
void cr_kill(Monster& m);
void cr_player_poison(int seat, double dur);
void cr_player_burn(int seat, double dur);
void cr_smash_door(Door& d);
void cr_burst(double x, double y, double z, const std::string& hexcol, int n = 12, double spd = 5.0);
void cr_floater(double x, double y, double z, const std::string& text, const std::string& hexcol);
void cr_shake(float amp);
void cr_puff(double x, double y, double z);
// A creature's blow lands on whom it was aimed at: a companion (its net id, or -1), else the
// player behind `ref`. The seat it hurt, or -1 (a companion, the online partner, no effect).
int cr_land_blow(Monster& m, int companion, PlayerRef ref, int dmg);

}  // namespace mv
