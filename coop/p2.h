#pragma once
// The second local player: seat 1, filled from the gamepad, seen through the right half of a split
// window. Whether it is in play (p2_active) is a question about the player records, answered
// beside them in core/player.h; its rules are every seat's rules.
#include <optional>
#include <string>

#include "assets/creature_models.h"
#include "core/instances.h"
#include "core/player.h"

namespace mv {

// A player's body as the partner sees it; rebuilt when its entity died with the level or the
// hand weapon changed.
struct Body {
    MonsterModel m;
    std::optional<WeaponInst> weapon_sig;  // none: bare hands
};

// The split screen's own objects, nothing until the second player joins.
struct Coop {
    Body p1_body, p2_body;
    std::optional<WeaponInst> p2_vm_sig;
    std::optional<int> p2_shield_sig;
};
extern Coop coop;

inline Seat& p2_seat() { return players.seat[1]; }
bool p2_exists();
double p2_x();
double p2_z();

// A local join is refused during an online run: the server knows only its two guests, and a
// second local player would change what this end draws.
bool local_join_allowed();
// The second player joins with the class `cls_key` (unknown or empty: the first player's). False
// (and nothing changes) when it has joined already, no run exists or the join is not allowed.
bool enable_coop(const std::string& cls_key = "");
// The window back to one view; a new run starts alone.
void end_split_screen();

// Field of view of both halves.
double coop_fov();
// Aspect ratio of one half of a w x h window; an unreadable size (a minimised window reports a
// height of 0) counts as the default window's half, 0.8.
float coop_lens_aspect(int w, int h);
// Both lenses to the halves of the window, the second following the first's planes.
void sync_coop_camera_lenses();

// The gamepad fills the second player's input record: walk and look from the sticks, the
// buttons' presses as one-frame events.
void read_pad(PlayerInput& in, double dt);

// After the second player's frame: its camera at its eye, the view models following its weapon,
// and both players' bodies with their walk cycles.
void update_p2_view(double dt);

}  // namespace mv
