#pragma once
// The guided first run: a row of four small rooms in place of level 1, with one instruction at a
// time, until the player climbs down the ladder or skips it. A flag file in the data folder
// remembers that it was done.
#include <string>
#include <vector>

#include "core/level.h"
#include "engine/overlay.h"

namespace mv {

// Rows are tile z, columns tile x: "#" wall, anything else floor; S start, D the training
// dummy, B the healing potion, L the ladder down.
extern const std::vector<std::string> TUT_MAP;
extern const std::vector<std::string> TUT_STEPS;
inline const char* const TUT_HINT = "\n<light_gray>[ESC] Tutorial \u00fcberspringen";
inline const char* const TUT_FLAG = ".morvath_tutorial_ok";

struct TutData {
    Pos start;
    int dummy = -1;  // net id of the training dummy
    int hp0 = 0;     // its hit points when it was spawned
};

struct Tutorial {
    bool tut_active = false;
    int tut_step = 0;
    TutData tut_data;
    std::string text;  // the instruction over the view (the HUD shows it), "" for none
};
extern Tutorial tutorial;

bool tutorial_active();
// The flag file exists, so runs start on level 1.
bool tutorial_done_before(const std::string& flag = TUT_FLAG);
void start_tutorial();
// Ends the tutorial, writes the flag, logs `text` and starts level 1.
void finish_tutorial(const std::string& text = "Tutorial abgeschlossen \u2014 hinab in die Gruft!");
void update_tutorial();
// Whether the current player record meets step i's condition.
bool tutorial_step_done(int i);
// A run ends or a new one starts: no tutorial, no instruction on screen, no flag written.
void reset_tutorial();
// The instruction on screen, empty when none shows.
std::string tutorial_text();

}  // namespace mv
