#include "engine/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace engine {

namespace {

// Controller events are copied by an event watch as SDL queues them, and the queue itself is
// left alone. The frame loop drains SDL's queue with SDL_PollEvent before the game's update
// runs, so taking them out of the queue later (SDL_PeepEvents in gamepad_poll) would find it
// already empty; a watch sees every event whoever drains the queue and keeps the frame loop
// unaware of gamepads. The watch can run on whichever thread pushes an event, hence the lock.
struct PadEvents {
    std::mutex lock;
    std::vector<SDL_Event> queue;
};

struct Gamepad {
    bool ready = false;  // the subsystem is up and the watch installed
    SDL_GameController* pad = nullptr;
    SDL_JoystickID instance = -1;
    std::string name;
};

// A server initialises the pad but never polls it, so the copy must stay bounded.
constexpr size_t MAX_QUEUED = 512;

PadEvents g_events;
Gamepad g_pad;

int SDLCALL watch_events(void*, SDL_Event* e) {
    switch (e->type) {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN: {
            std::lock_guard<std::mutex> guard(g_events.lock);
            if (g_events.queue.size() < MAX_QUEUED) g_events.queue.push_back(*e);
            break;
        }
        default: break;
    }
    return 1;
}

float stick(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    float v = SDL_GameControllerGetAxis(pad, axis) / 32767.0f;
    return pad_dead_zone(std::clamp(v, -1.0f, 1.0f));
}

float trigger(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    float t = std::clamp(SDL_GameControllerGetAxis(pad, axis) / 32767.0f, 0.0f, 1.0f);
    return 2.0f * t - 1.0f;
}

void close_pad() {
    if (g_pad.pad) SDL_GameControllerClose(g_pad.pad);
    g_pad.pad = nullptr;
    g_pad.instance = -1;
    g_pad.name.clear();
}

}  // namespace

float pad_dead_zone(float v) { return std::fabs(v) > 0.15f ? v : 0.0f; }

bool gamepad_init() {
    if (g_pad.ready) return true;
    // An environment setting wins over this default.
    if (!std::getenv(SDL_HINT_JOYSTICK_HIDAPI)) {
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI, "1", SDL_HINT_DEFAULT);
    }
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    // Installed before the controller subsystem starts, because that start queues the "added"
    // events of the pads already plugged in, which the first poll must see.
    SDL_AddEventWatch(watch_events, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        SDL_DelEventWatch(watch_events, nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return false;
    }
    g_pad.ready = true;
    return true;
}

void gamepad_shutdown() {
    if (!g_pad.ready) return;
    close_pad();
    SDL_DelEventWatch(watch_events, nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_pad = Gamepad{};
    std::lock_guard<std::mutex> guard(g_events.lock);
    g_events.queue.clear();
}

PadState gamepad_poll() {
    PadState st;
    if (!g_pad.ready) return st;

    std::vector<SDL_Event> events;
    {
        std::lock_guard<std::mutex> guard(g_events.lock);
        events.swap(g_events.queue);
    }
    for (const SDL_Event& e : events) {
        if (e.type == SDL_CONTROLLERDEVICEADDED) {
            if (g_pad.pad) continue;  // one pad at a time; later ones are ignored
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (!pad) continue;
            g_pad.pad = pad;
            g_pad.instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            const char* name = SDL_GameControllerName(pad);
            g_pad.name = name ? name : "";
            st.added = true;
        } else if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
            // Whichever device went, the open pad is dropped: the second player re-joins by
            // plugging in again.
            if (!g_pad.pad) continue;
            close_pad();
            st.removed = true;
            st.pressed.clear();
        } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
            if (g_pad.pad && e.cbutton.which == g_pad.instance) st.pressed.insert(e.cbutton.button);
        }
    }

    if (!g_pad.pad) return st;
    st.connected = true;
    st.name = g_pad.name;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        if (SDL_GameControllerGetButton(g_pad.pad, static_cast<SDL_GameControllerButton>(b))) st.held.insert(b);
    }
    st.lx = stick(g_pad.pad, SDL_CONTROLLER_AXIS_LEFTX);
    st.ly = stick(g_pad.pad, SDL_CONTROLLER_AXIS_LEFTY);
    st.rx = stick(g_pad.pad, SDL_CONTROLLER_AXIS_RIGHTX);
    st.ry = stick(g_pad.pad, SDL_CONTROLLER_AXIS_RIGHTY);
    st.l2 = trigger(g_pad.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    st.r2 = trigger(g_pad.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    return st;
}

}  // namespace engine
