#pragma once
// The title's local co-op setup: make sure a gamepad is there, let each player pick a class, and
// start a run in which the second player has already joined. The first player clicks; the second
// steers with the pad.
#include <optional>
#include <string>

namespace mv {

struct MpWiz {
    bool active = false;
    int step = 0;  // 0 the gamepad, 1 the first player's class, 2 the second player's
    std::string p1 = "krieger", p2 = "krieger";
    std::optional<bool> last_ok;  // whether the pad was there when last looked at
};
extern MpWiz mp_wiz;

void show_mp_setup();
void mp_wiz_render();
void mp_wiz_goto(int step);
void mp_pick_p1(const std::string& key);
void mp_pick_p2(const std::string& key);
void mp_start();
// The wizard's frame, from the menus' frame: it follows the pad live.
void update_mp_wizard(double dt);
// The title shows again: no wizard state is left behind.
void end_coop_wizard();

}  // namespace mv
