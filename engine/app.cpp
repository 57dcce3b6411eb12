// The frame loop and the window. Headless, nothing here touches SDL: no video, no GL, no audio.
#include "engine/app.h"
#include "engine/window_fit.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/audio.h"
#include "engine/gamepad.h"
#include "engine/gl_renderer.h"
#include "engine/input.h"
#include "engine/overlay.h"
#include "engine/raster.h"
#include "engine/tween.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point START = Clock::now();

constexpr float MAX_FRAME_DT = 0.1f;  // a level build takes a whole frame; never one huge step

struct App {
    bool inited = false;
    bool headless = true;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int width = 1280, height = 800;  // headless: the configured window, in points
    std::function<void(float)> update;
    std::function<void()> resize;
    double headless_fps = 30.0;
    bool vsync = true;         // frames follow the display, by its vsync or by sleeping
    double refresh_hz = 60.0;  // of the display the window is on
    std::string shot_path;
    // The name each held key was pressed under, so its release matches even when a modifier
    // changed in between (Shift+"=" is "+", and letting go of Shift first must not strand it).
    std::unordered_map<int, std::string> pressed;
    bool shift_l = false, shift_r = false;
    std::string init_error;
    uint32_t frame_ticks = 0;
};

App app;
std::atomic<bool> quit_flag{false};
std::mutex posted_mutex;
std::vector<std::function<void()>> posted;

std::string key_name(const SDL_Keysym& k) {
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z) {
        if (c == SDLK_v && (k.mod & KMOD_CTRL)) return "ctrl+v";
        return std::string(1, char(c));
    }
    if (c >= SDLK_0 && c <= SDLK_9) return std::string(1, char(c));
    if (c >= SDLK_F1 && c <= SDLK_F12) return "f" + std::to_string(c - SDLK_F1 + 1);
    switch (c) {
        case SDLK_TAB: return "tab";
        case SDLK_ESCAPE: return "escape";
        case SDLK_SPACE: return "space";
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return "enter";
        case SDLK_BACKSPACE: return "backspace";
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return "+";
        case SDLK_EQUALS: return (k.mod & KMOD_SHIFT) ? "+" : "";  // "+" on US layouts
        default: return "";
    }
}

void on_key(const SDL_KeyboardEvent& e) {
    bool down = e.type == SDL_KEYDOWN;
    SDL_Keycode c = e.keysym.sym;
    if (c == SDLK_LSHIFT || c == SDLK_RSHIFT) {
        bool& side = c == SDLK_LSHIFT ? app.shift_l : app.shift_r;
        bool before = app.shift_l || app.shift_r;
        side = down;
        bool after = app.shift_l || app.shift_r;
        if (before != after || (down && e.repeat)) dispatch_key("shift", after, e.repeat != 0);
        return;
    }
    int code = int(e.keysym.scancode);
    if (down) {
        std::string name = key_name(e.keysym);
        if (name.empty()) return;
        if (!e.repeat) app.pressed[code] = name;
        dispatch_key(name, true, e.repeat != 0);
    } else {
        auto it = app.pressed.find(code);
        if (it == app.pressed.end()) return;
        std::string name = it->second;
        app.pressed.erase(it);
        dispatch_key(name, false, false);
    }
}

// The display's refresh rate, 60 Hz when the system does not say (virtual displays often don't).
double display_refresh(SDL_Window* w) {
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(w, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    int index = SDL_GetWindowDisplayIndex(w);
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60.0;
}

void window_resized() {
    if (!app.window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    if (w <= 0 || h <= 0) return;
    ui_set_aspect(float(w) / float(h));
    input_set_window_size(w, h);
    std::function<void()> fn = app.resize;
    if (fn) fn();
}

void pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                app_quit();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                on_key(e.key);
                break;
            case SDL_TEXTINPUT:
                dispatch_text(e.text.text);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                dispatch_mouse_button(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEMOTION:
                dispatch_mouse_move_px(float(e.motion.x), float(e.motion.y), float(e.motion.xrel), float(e.motion.yrel));
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window_resized();
                if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED)
                    app.refresh_hz = display_refresh(app.window);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Releases happen elsewhere while unfocused; nothing may stay held.
                    for (auto& [code, name] : app.pressed) dispatch_key(name, false, false);
                    app.pressed.clear();
                    if (app.shift_l || app.shift_r) dispatch_key("shift", false, false);
                    app.shift_l = app.shift_r = false;
                }
                break;
            default:
                break;
        }
    }
}

void run_posted() {
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(posted_mutex);
        jobs.swap(posted);
    }
    for (auto& fn : jobs) fn();
}

bool draw_window(const std::string& save_to, bool* saved) {
    if (app.headless || !app.window) return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(app.window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    gl_draw_frame(w, h);
    // Read before the swap: afterwards the back buffer is undefined.
    if (!save_to.empty()) {
        bool ok = write_png(gl_read_frame(w, h), save_to);
        if (saved) *saved = ok;
    }
    SDL_GL_SwapWindow(app.window);
    return true;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only. Mesa's drivers keep a few allocations reachable from nothing but their
// own data; when SDL unloads them at shutdown those turn into "leaks" that LeakSanitizer reports
// without a module name, so they cannot be suppressed, and a library unloaded with thread-local
// data leaves a stale entry that crashes the leak scan itself. Keeping every library loaded by
// the time the window closes (the driver loads some only when it first compiles or draws) mapped
// until exit leaves that memory reachable, as in a process that never closes its window.
void keep_libraries_loaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& n : names) dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

void close_window() {
    set_mouse_lock_hook(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    keep_libraries_loaded();
#endif
    if (app.context) {
        gl_shutdown();
        SDL_GL_DeleteContext(app.context);
    }
    if (app.window) SDL_DestroyWindow(app.window);
    app.context = nullptr;
    app.window = nullptr;
}

// Drivers that draw into memory only. Tests and tools ask for them by name; SDL also falls back
// to "offscreen" by itself when neither X11 nor Wayland can be reached.
bool windowless_driver(const char* name) {
    if (!name) return true;
    std::string n = name;
    return n == "offscreen" || n == "dummy" || n == "evdev";
}

bool open_window(const AppConfig& cfg) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        app.init_error = std::string("SDL: ") + SDL_GetError();
        return false;
    }
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment variable or a hint
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((!asked || !*asked) && windowless_driver(driver)) {
        app.init_error = std::string("keine Anzeige gefunden (weder X11 noch Wayland erreichbar; SDL w\u00e4hlte \u201e") +
                         (driver ? driver : "?") + "\u201c)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (cfg.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Fitted to the display's usable area, then once more without the frame the window manager
    // drew around it, which is known only once the window exists. A driver that draws into
    // memory has no screen to fit: its window is the size asked for.
    SDL_Rect area{};
    const bool known = !cfg.fullscreen && !windowless_driver(driver) && SDL_GetDisplayUsableBounds(0, &area) == 0;
    WindowRect place{int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), cfg.width, cfg.height};
    if (known) place = fit_window(cfg.width, cfg.height, {area.x, area.y, area.w, area.h});
    app.window = SDL_CreateWindow(cfg.title.c_str(), place.x, place.y, place.w, place.h, flags);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (app.window && known && SDL_GetWindowBordersSize(app.window, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0) {
        WindowRect inner{area.x + left, area.y + top, area.w - left - right, area.h - top - bottom};
        place = fit_window(cfg.width, cfg.height, inner);
        SDL_SetWindowSize(app.window, place.w, place.h);
        SDL_SetWindowPosition(app.window, place.x, place.y);
    }
    if (app.window) app.context = SDL_GL_CreateContext(app.window);
    bool ok = app.context && SDL_GL_MakeCurrent(app.window, app.context) == 0 && epoxy_gl_version() >= 33;
    if (ok) {
        SDL_GL_SetSwapInterval(cfg.vsync ? 1 : 0);
        app.vsync = cfg.vsync;
        app.refresh_hz = display_refresh(app.window);
        ok = gl_init();
    }
    if (!ok) {
        app.init_error = app.window ? "kein OpenGL-3.3-Kontext" : std::string("SDL: ") + SDL_GetError();
        close_window();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    set_mouse_lock_hook([](bool on) {
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
        SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    });
    SDL_StartTextInput();
    return true;
}

}  // namespace

bool app_init(const AppConfig& cfg) {
    if (app.inited) app_shutdown();
    app.headless = cfg.headless;
    app.width = cfg.width > 0 ? cfg.width : 1280;
    app.height = cfg.height > 0 ? cfg.height : 800;
    app.shot_path.clear();
    app.pressed.clear();
    app.shift_l = app.shift_r = false;
    quit_flag = false;
    app.init_error.clear();
    if (!cfg.headless && !open_window(cfg)) return false;
    app.inited = true;
    if (app.window) {
        window_resized();
    } else {
        ui_set_aspect(float(app.width) / float(app.height));
        input_set_window_size(app.width, app.height);
    }
    return true;
}

void app_shutdown() {
    if (!app.inited) return;
    if (app.window) {
        close_window();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    app.inited = false;
    app.headless = true;
}

std::string app_init_error() { return app.init_error; }

void engine_shutdown() {
    audio_shutdown();
    gamepad_shutdown();
    app_shutdown();
    SDL_Quit();
}

bool app_headless() { return app.headless || !app.window; }

void set_update_handler(std::function<void(float dt)> fn) { app.update = std::move(fn); }
void set_resize_handler(std::function<void()> fn) { app.resize = std::move(fn); }

float ticks_to_seconds(uint32_t ticks) { return static_cast<float>(ticks) * FRAME_TICK; }

uint32_t frame_ticks() { return app.frame_ticks; }

void app_step(float real_dt) {
    run_posted();
    input_begin_frame();
    if (app.window) pump_events();
    app.frame_ticks = static_cast<uint32_t>(std::lround(std::clamp(real_dt, 0.0f, MAX_FRAME_DT) / FRAME_TICK));
    float real = ticks_to_seconds(app.frame_ticks);
    float dt = real * time_scale();
    ui_tick(real);  // menus keep working while the game is slowed or paused
    tweens_step(dt);
    shake_step(real);
    std::function<void(float)> fn = app.update;  // the handler may replace itself
    if (fn) fn(dt);
    if (app.window) {
        std::string path;
        path.swap(app.shot_path);
        draw_window(path, nullptr);
    }
}

void app_run() {
    double last = now();
    double next = last;
    bool first = true;
    // Developers measure start-up with this: the program ends once its first frame is shown.
    bool quit_after_first = !app_headless() && std::getenv("MORVATH_QUIT_AFTER_FIRST_FRAME");
    while (!quit_flag) {
        double t = now();
        float real = first ? float(1.0 / std::max(app.headless_fps, 1.0)) : float(t - last);
        last = t;
        first = false;
        app_step(real);
        if (quit_after_first) {
            // The frame is on screen once the driver has finished it; the line tells the timer.
            glFinish();
            std::fputs("first frame shown\n", stdout);
            std::fflush(stdout);
            app_quit();
        }
        if (!app_headless() && app.vsync && !quit_flag) {
            // Where vsync holds, the swap waits for the display and the frame has taken its
            // whole period by now. Where it does not (virtual displays, some drivers), the swap
            // returns at once and the loop would spin a core: sleep out the rest of the period.
            double wait = 1.0 / app.refresh_hz - (now() - t);
            if (wait > 0.0005) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        } else if (app_headless() && !quit_flag) {
            // Headless there is no vsync: sleep to the frame rate, and after a long stall pick
            // up from now instead of racing to catch up.
            next += 1.0 / std::max(app.headless_fps, 1.0);
            double wait = next - now();
            if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            else if (wait < -0.25) next = now();
        }
    }
}

void app_quit() { quit_flag = true; }
bool app_quitting() { return quit_flag; }
void set_headless_fps(double fps) {
    if (fps > 0.0) app.headless_fps = fps;
}

void post_to_main(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(posted_mutex);
    posted.push_back(std::move(fn));
}

double now() { return std::chrono::duration<double>(Clock::now() - START).count(); }

double wall_time() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void window_size(int* w, int* h) {
    int ww = app.width, hh = app.height;
    if (app.window) SDL_GetWindowSize(app.window, &ww, &hh);
    if (w) *w = ww;
    if (h) *h = hh;
}

void set_fullscreen(bool on) {
    if (!app.window) return;
    SDL_SetWindowFullscreen(app.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_resized();
}

void set_windowed(int w, int h, int x, int y) {
    if (!app.window) return;
    SDL_SetWindowFullscreen(app.window, 0);
    SDL_SetWindowBordered(app.window, SDL_TRUE);
    SDL_SetWindowSize(app.window, w, h);
    SDL_SetWindowPosition(app.window, x, y);
    window_resized();
}

void set_window_title(const std::string& title) {
    if (app.window) SDL_SetWindowTitle(app.window, title.c_str());
}

bool request_screenshot(const std::string& path) {
    if (app_headless() || path.empty()) return false;
    app.shot_path = path;
    return true;
}

bool draw_and_save(const std::string& path) {
    bool saved = false;
    if (!draw_window(path, &saved)) return false;
    return saved;
}

}  // namespace engine
