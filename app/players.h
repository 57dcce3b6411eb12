#pragma once
// The local players' frames: their input read from the devices, the rules applied, and the
// camera, sounds and screen effects that follow from what the rules did.
#include <optional>
#include <string>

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
// Who fills the second player's input in place of the gamepad (the autoplay's second bot, a
// replay), or nobody (nullptr).
void set_p2_input_driver(InputDriver driver);
// Who asks for the second player to join in place of the gamepad's cross (a replay), with the
// class to join as ("": the first player's), or nobody (nullptr).
using JoinDriver = std::optional<std::string> (*)();
void set_p2_join_driver(JoinDriver driver);
// Whether the second player asks to join in this frame, and as what class.
std::optional<std::string> p2_join_requested();
// The second player joins (enable_coop) and the recording learns its class.
bool join_second_player(const std::string& cls_key);
// The second local player's frame, when one has joined: input from the gamepad, the same rules
// as the first player's, then its camera, view models and both players' bodies. In the frame it
// joins by the pad its input is empty: the joining press is spent on joining.
void update_second_player(double dt, bool just_joined = false);

}  // namespace mv
