#pragma once
// The talk with a caged prisoner: his answers to the player's questions, and his joining as a
// companion once his cell is open. One dialogue at a time, for the player ("P1", "P2") who
// opened it.
#include <set>
#include <string>
#include <vector>

#include "engine/overlay.h"

namespace mv {

struct Monster;

struct DialogPanel {
    engine::Ui dlg_root, frame, bg, title, dlg_text_e;
    std::vector<engine::Ui> dlg_buttons;
    std::vector<std::string> dlg_kinds;  // what each button answers: "join", a topic key, "nix", "stay"
    bool dialog_open = false;
    int dlg_target = -1;  // the prisoner's net id, -1 for none
    std::string dlg_user = "P1";
    int dlg_sel = 0;
};
extern DialogPanel dialog_panel;

// Lines of the prisoner's answers are laid out to stay inside the panel at this width.
constexpr float DLG_TEXT_W = 0.74f;

// Opens the talk with prisoner `c` for `user`; ignored while a dialogue is open.
void open_dialog(Monster& c, const std::string& user = "P1");
void close_dialog();
bool dialog_open_for(const char* who);
// The first player's number keys: answer button `index` (from 0), when it exists.
void dialog_press(int index);
void _dlg_choose(std::string kind);
// The second player's gamepad presses this frame.
void p2_dlg_nav(const std::set<int>& pressed);
// Closes the dialogue once its prisoner is gone (dead, turned hostile, removed) or has joined,
// or its user can no longer act.
void check_dialog(bool user_active);
// `text` broken at blanks so that no line drawn at `scale` is wider than `width`.
std::string fit_lines(const std::string& text, float scale, float width);

}  // namespace mv
