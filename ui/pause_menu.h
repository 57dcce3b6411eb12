#pragma once
// The pause menu over a running level: continue, the settings, back to the title, and for the
// host of an online room the two host buttons.
#include <vector>

#include "engine/overlay.h"

namespace mv {

// What the menus ask of the layers above them (the title screens, the online session),
// installed by the run flow. A missing hook does nothing.
struct MenuHooks {
    void (*show_title)() = nullptr;
    void (*clear_title)() = nullptr;  // the title's menu screen goes, with its background
    void (*leave_online)() = nullptr;  // back to the lobby, as a normal leave
    void (*online_kick)() = nullptr;
    void (*online_endroom)() = nullptr;
    bool (*is_room_host)() = nullptr;  // slot 0 of a running online room
    void (*start_level)() = nullptr;  // the tutorial's end: level 1 proper
    // A button did what a key does (WEITER is the escape key): the run's recording keeps it as
    // that key, so a replay resumes where the player did.
    void (*as_key)(const char* key) = nullptr;
};
extern MenuHooks menu_hooks;

struct PauseScreen {
    engine::Ui pause_root, pause_panel;
    std::vector<engine::Ui> pause_host_btns;
};
extern PauseScreen pause_screen;

// This player holds slot 0 of a running online room: the host buttons show.
bool online_host();

void open_pause();
bool pause_open();
void hide_pause();
void resume_game();
void leave_to_title();
// Hides the pause menu and the settings when the run ends under them (a fall, a victory, the
// title): no panel of a run outlives it.
void close_run_menus();

}  // namespace mv
