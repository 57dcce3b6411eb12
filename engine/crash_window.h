#pragma once
// A small stand-alone window that shows a crash report after the game window is gone. Drawn with
// an SDL renderer and the built-in monospaced font, so it works whatever broke in the renderer.
#include <string>
#include <vector>

namespace engine {

struct CrashLine {
    std::string text;
    unsigned color;  // 0xRRGGBB
};

// Blocks until the window is closed or Escape is pressed. Every failure inside is swallowed.
void show_crash_window(const std::string& title, int w, int h, const std::string& heading, unsigned heading_color,
                       const std::vector<CrashLine>& lines);

}  // namespace engine
