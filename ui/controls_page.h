#pragma once
// The controls page, "STEUERUNG": every action with its key and its pad button, one table that
// the page draws and README repeats. Reached from the title, the pause menu and the settings'
// Steuerung tab; its back button returns to where it was opened from.
#include <array>
#include <functional>

namespace mv {

struct ControlRow {
    const char* action;
    const char* keys;  // keyboard and mouse
    const char* pad;   // the second local player's gamepad
};
inline constexpr std::array<ControlRow, 15> CONTROLS{{
    {"Gehen", "W A S D", "linker Stick"},
    {"Umsehen", "Maus", "rechter Stick"},
    {"Sprinten", "Umschalt halten", "L3"},
    {"Springen", "Leertaste, X", "Kreuz"},
    {"Angreifen, Bogen spannen", "linke Maustaste", "R2"},
    {"Feuerzauber", "F", "R1"},
    {"Blocken, Parieren", "rechte Maustaste halten", "L2"},
    {"Benutzen, aufheben", "E", "Viereck"},
    {"Waffe wechseln", "Q", "Dreieck"},
    {"Pfeilart wechseln", "R", "Kreis"},
    {"Markierung setzen", "M", "R3"},
    {"Schnellleiste", "1 bis 5", "Steuerkreuz"},
    {"Inventar", "Tab, I", "L1"},
    {"Pause", "Esc", "\u2014"},
    {"Bildschirmfoto", "F12", "\u2014"},
}};

void show_controls(std::function<void()> back);
// Back to where the page was opened from (its button, or Escape).
void leave_controls();
// Closes the page without going back (another screen takes over).
void hide_controls();
bool controls_open();

}  // namespace mv
