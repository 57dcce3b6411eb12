#pragma once
// The gamepad as the game reads it: one record, refreshed once per frame from the engine's poll.
// Only the second local player plays with it; everything else reads `PAD` and never the device.
#include <set>

namespace mv {

struct Pad {
    bool ok = false;                    // a controller is open
    float lx = 0, ly = 0, rx = 0, ry = 0;  // sticks after the dead zone, y positive pushed down
    float l2 = -1, r2 = -1;             // triggers: -1 released .. +1 fully in
    float r2p = -1;                     // last frame's R2, kept by the second player's frame
    std::set<int> held;                 // down at this poll
    std::set<int> pressed;              // went down since the last poll
};
extern Pad PAD;

// The game's names for the button numbers.
struct PadButtons {
    int kreuz = 0, kreis = 1, viereck = 2, dreieck = 3;
    int l3 = 7, r3 = 8, l1 = 9, r1 = 10;
    int dpo = 11, dpu = 12, dpl = 13, dpr = 14;
};
inline constexpr PadButtons PAD_BTN{};

// Analogue trigger past this counts as pulled.
constexpr float TRIGGER_ON = -0.4f;

inline bool pad_pressed(int button) { return PAD.pressed.count(button) > 0; }
inline bool pad_held(int button) { return PAD.held.count(button) > 0; }

// Opens the game-controller support; without it the game simply runs with no pad.
void pad_init();
// Once per frame, before anything reads `PAD`. A pad pulled out leaves the record at rest, so
// nothing walks or blocks on the last values it reported.
void pad_update(double dt);

}  // namespace mv
