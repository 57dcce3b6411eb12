#pragma once
// Where a new window goes: the size asked for, shrunk (keeping its shape) to what the display can
// show beside its panels and docks, and centred there. A small screen thus never gets a window
// that hangs off its edges.

namespace engine {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

WindowRect fit_window(int want_w, int want_h, WindowRect usable);

}  // namespace engine
