#pragma once
// One game controller at a time, hot-plugged, through SDL's game-controller API. Button numbers
// follow SDL's order (0 A/Cross, 1 B/Circle, 2 X/Square, 3 Y/Triangle, 7 L3, 8 R3, 9 L1, 10 R1,
// 11..14 d-pad up, down, left, right). Axes: sticks -1..1 with y positive down and a dead zone
// (|v| > 0.15 passes, otherwise 0), triggers -1 (released) .. +1 without a dead zone.
#include <set>
#include <string>

namespace engine {

struct PadState {
    bool connected = false;
    std::string name;
    std::set<int> pressed;  // button-down events since the last poll
    std::set<int> held;
    float lx = 0, ly = 0, rx = 0, ry = 0;
    float l2 = -1, r2 = -1;
    bool added = false;     // a device was opened during this poll
    bool removed = false;   // the open device went away during this poll
};

bool gamepad_init();          // sets SDL_JOYSTICK_HIDAPI=1 when unset
PadState gamepad_poll();      // call once per frame
void gamepad_shutdown();
float pad_dead_zone(float v);

}  // namespace engine
