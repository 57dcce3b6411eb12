#pragma once
// The first player's attacks: melee swings, the bow, the fire spell and blocking.
namespace mv {

struct AttackState {
    double attack_t = 0.0;  // melee cool-down
    double swing_t = 1.0;   // swing progress, 1 when idle
    double fire_t = 0.0;    // spell cool-down
    bool strike_pending = false;
    bool blocking = false;
    double block_t0 = 0.0;  // wall clock of the block start (parry window)
    bool drawing = false;   // a bow draw is running
};
extern AttackState attack;

void reset_attacks();       // at the start of a run
double swing_progress();
void update_attacks(double dt);
void melee();
void fire_arrow();
void cast_fire();
void start_block();
void stop_block();
bool bow_in_hand();
void cycle_arrow();

}  // namespace mv
