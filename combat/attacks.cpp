#include "combat/attacks.h"

#include "base/clock.h"
#include "core/log.h"
#include "core/player.h"
#include "engine/app.h"

namespace mv {

AttackState attack;

void reset_attacks() {
    attack = AttackState{};
    attack.attack_t = 1.0;  // no attack during the first second of a run
}

double swing_progress() { return attack.swing_t; }

// Swings, shots and spells arrive with the combat feature; until then the timers only run down.
void update_attacks(double dt) {
    if (attack.attack_t > 0) attack.attack_t -= dt;
    if (attack.fire_t > 0) attack.fire_t -= dt;
}

void melee() {}
void fire_arrow() { attack.drawing = false; }
void cast_fire() {}

void start_block() {
    if (!run_exists() || !P().shield) return;
    attack.blocking = true;
    attack.block_t0 = wall();
}

void stop_block() { attack.blocking = false; }

bool bow_in_hand() {
    if (!run_exists()) return false;
    const Player& p = P();
    return p.wi >= 0 && p.wi < static_cast<int>(p.weapons.size()) && p.weapons[p.wi].type == "bogen";
}

void cycle_arrow() {}

}  // namespace mv
