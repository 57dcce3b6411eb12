#pragma once
// A click in a panel that changes the run (wielding or dropping a weapon, filling the hotbar,
// buying at the trader, answering a prisoner) is an action the run's recording carries as it
// carries key presses: the panel posts it as a line of text, the game's input records and applies
// it, and a replay applies it again at the same point of the same frame. Only the first player's
// panels post actions.
//
// The line is "act VERB ARG…". Read back from a recording it is outside input, so every action
// checks its arguments against the run (and that its panel is open) before it acts.
#include <functional>
#include <string>
#include <vector>

namespace mv {

bool is_panel_action(const std::string& key);
std::string panel_action(const std::string& verb, const std::vector<std::string>& args = {});

// Where panels hand their actions: the game's input, which records them, once the game is wired;
// until then (a panel tested alone) straight to `apply_panel_action`.
inline std::function<void(const std::string& key)> panel_action_sink;
void post_panel_action(const std::string& verb, const std::vector<std::string>& args = {});

// Carries the action out; a malformed or unknown one, or one whose panel is closed, does nothing.
void apply_panel_action(const std::string& key);

}  // namespace mv
