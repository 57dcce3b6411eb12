#pragma once
// The first player's attacks: melee swings with a delayed strike, the bow drawn while held,
// magic bolts, the fire spell and the flame nova, and the raised shield; plus the first-person
// pose of weapon and shield that follows them.
#include <array>
#include <string>

#include <glm/glm.hpp>

#include "core/player.h"

namespace mv {

inline const std::array<std::string, 3> ARROW_TYPES = {"pfeil", "feuerpfeil", "giftpfeil"};

struct AttackState {
    double attack_t = 0.0;        // cooldown before the next swing, shot or bolt
    double swing_t = 1.0;         // swing progress 0..1, 1 at rest
    double strike_t = -1.0;       // until the pending swing's hit; below 0: none
    bool swing_over = false;      // the current swing comes from above
    int swing_side = 1;           // side of a sideways swing, flips every swing
    double player_swing_t = 0.0;  // creatures may dodge while this runs
    double fire_t = 0.0;          // fire-spell cooldown
    double bow_draw = -1.0;       // seconds drawn, at most 1.3; below 0: not drawing
    bool blocking = false;
    double block_t0 = 0.0;        // wall clock when the shield went up (the parry window)
};
extern AttackState attack;

void reset_attacks();  // at the start of a run
double swing_progress();
bool bow_in_hand();
// Attacks start only in play with the first player active; the frame hands them over only while
// no inventory, shop or dialogue is open.
void melee();
void fire_arrow();
void cast_weapon_bolt();
void cast_fire();
// Uses a "nova" scroll: flames around the player.
void cast_nova();
// Wields the weapon at `idx` (nothing when it already is) and holds off the next attack a moment.
void equip_weapon(int idx);
// The Q key: the next weapon in the list.
void cycle_weapon();
void start_block();
void stop_block();
void cycle_arrow();
// The unit aiming vector from the first player's heading and the camera's pitch.
glm::dvec3 aim_dir();
// Timers, the bow's draw and the pending strike; with the player down everything stops.
void update_attacks(double dt);
// Where the swing's blow lands: creatures in the cone, else a secret wall ahead.
void resolve_strike();
// The first-person weapon, slash arc, bow string and shield for this frame.
void pose_view_models(PlayerSlot& s, double dt);

}  // namespace mv
