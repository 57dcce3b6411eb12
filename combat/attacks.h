#pragma once
// A seat's attacks: melee swings with a delayed strike, the bow drawn while held, magic bolts,
// the fire spell and the flame nova, and the raised shield. One body serves every seat; what a
// seat does is reported as events (a swing, a shot, a refusal), and the sounds and lines follow
// from those. The first-person pose of weapon and shield is drawn from the seat's attack state.
#include <array>
#include <string>

#include <glm/glm.hpp>

#include "core/player.h"

namespace mv {

inline const std::array<std::string, 3> ARROW_TYPES = {"pfeil", "feuerpfeil", "giftpfeil"};

double swing_progress(const Seat& s);
bool bow_in_hand(const Seat& s);
// Attacks start only in play with the seat's player alive; the frame hands them over only while
// no inventory, shop or dialogue is open.
void melee(Seat& s);
void fire_arrow(Seat& s);
void cast_weapon_bolt(Seat& s);
void cast_fire(Seat& s);
// Uses a "nova" scroll: flames around the player.
void cast_nova(Seat& s);
// Wields the weapon at `idx` (nothing when it already is) and holds off the next attack a moment.
void equip_weapon(Seat& s, int idx);
// The next weapon in the list.
void cycle_weapon(Seat& s);
void start_block(Seat& s);
void stop_block(Seat& s);
void cycle_arrow(Seat& s);
// The unit aiming vector from the seat's heading and pitch.
glm::dvec3 aim_dir(const Seat& s);
// Timers, the bow's draw and the pending strike; with the player down everything stops.
void update_attacks(Seat& s, double dt);
// Where the swing's blow lands: creatures in the cone, else a secret wall ahead.
void resolve_strike(Seat& s);
// The first-person weapon, slash arc, bow string and shield for this frame.
void pose_view_models(Seat& s, double dt);

}  // namespace mv
