#pragma once
// The local players' frames: their input read from the devices, the rules applied, and the
// camera, sounds and screen effects that follow from what the rules did.
#include <glm/glm.hpp>

#include "core/player.h"

namespace mv {

void build_player_rig();  // camera rig and view-model roots, once at start-up
glm::dvec2 mouse_look_delta();
// The jump key of the first player: taken by its next frame.
void p1_jump();
// Fills the first player's input from the held keys and the mouse (presses arrive through `input`).
void read_keyboard_mouse();
// Who fills the first player's input each frame in place of keyboard and mouse: a developer
// tool's player (the autoplay bot), or nobody (nullptr, the devices).
using InputDriver = void (*)(PlayerInput& in, double dt);
void set_input_driver(InputDriver driver);
// What the "e" key would do now, for the HUD: the item in reach wins over the furniture.
void update_prompt();
// The first player's frame; returns false when an upkeep tick brought the player down.
bool update_player(double dt);
// Who fills the second player's input in place of the gamepad (the autoplay's second bot), or
// nobody (nullptr).
void set_p2_input_driver(InputDriver driver);
// The second local player's frame, when one has joined: input from the gamepad, the same rules
// as the first player's, then its camera, view models and both players' bodies.
void update_second_player(double dt);

}  // namespace mv
