#pragma once
// The frame loop. With a window it pumps SDL events, steps the game and draws; headless it
// never opens a window, a GL context or an audio device, and can be stepped frame by frame with
// a fixed dt for scripted runs and tests.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct AppConfig {
    bool headless = false;
    int width = 1280;
    int height = 800;
    std::string title = "Morvath";
    bool fullscreen = false;
    bool vsync = true;  // frames at the display's rate: vsync, or sleeping where vsync has no effect
};

// False when the window or GL context cannot be made, or when SDL, left to choose its video
// driver, fell back to one that shows no window (no display to open one on): a game window
// nobody can see is no window. A driver named in SDL_VIDEODRIVER is always taken as asked.
bool app_init(const AppConfig& cfg);
// Why the last app_init failed, in German, for the start-up error line.
std::string app_init_error();
void app_shutdown();
// Ends everything the engine started: the audio device first (its thread reads the mixer's
// records), the gamepad, the window and GL context, then SDL itself. Call it before main returns:
// process-wide records are destroyed after that, and no engine thread may outlive them.
void engine_shutdown();
bool app_headless();

// The game's per-frame work; dt is the real frame time clamped to 0.1 s, times the time scale.
void set_update_handler(std::function<void(float dt)> fn);
// Told when the window changes size (the overlay aspect already follows).
void set_resize_handler(std::function<void()> fn);

// Until app_quit(). Paces itself to the display's refresh rate with a window (vsync on) and to
// the headless frame rate without one.
void app_run();
// One frame with a chosen real dt (then scaled). The real time is counted in whole ticks of
// 10 µs, so that a frame can be stepped again with exactly the time it had.
void app_step(float real_dt);
constexpr float FRAME_TICK = 1e-5f;
uint32_t frame_ticks();         // the current frame's real time in ticks
float ticks_to_seconds(uint32_t ticks);
void app_quit();
bool app_quitting();
void set_headless_fps(double fps);
// Runs fn on the game thread at the start of the next frame; callable from any thread.
void post_to_main(std::function<void()> fn);

// Clocks: seconds since start (monotonic) and wall-clock seconds since the epoch.
double now();
double wall_time();

// Window.
void window_size(int* w, int* h);
void set_fullscreen(bool on);
// Leaves full screen for a decorated window of w x h pixels at (x, y) on the screen.
void set_windowed(int w, int h, int x, int y);
void set_window_title(const std::string& title);

// Saves the next drawn frame (read back before the swap) as PNG; false when headless.
bool request_screenshot(const std::string& path);
// Draws one frame now and saves it (tools and tests).
bool draw_and_save(const std::string& path);

}  // namespace engine
