#include "engine/input.h"

#include <unordered_set>

#include "engine/overlay.h"

namespace engine {

namespace {

struct Input {
    std::function<void(const std::string&)> handler;
    std::function<void(bool)> lock_hook;
    std::unordered_set<std::string> held;
    glm::vec2 pointer{0.0f};
    glm::vec2 look{0.0f};
    bool locked = false;
    int win_w = 1280, win_h = 800;
};

// Where a captured pointer points, as far as the overlay knows: away from every element.
constexpr glm::vec2 NOWHERE{1e6f, 1e6f};

Input& _in() {
    static Input in;
    return in;
}

void _to_game(const std::string& name) {
    // Copied: the handler may replace itself.
    std::function<void(const std::string&)> fn = _in().handler;
    if (fn) fn(name);
}

const char* _button_name(int button) {
    switch (button) {
        case 1: return "left";
        case 2: return "middle";
        case 3: return "right";
        default: return nullptr;
    }
}

}  // namespace

void set_input_handler(std::function<void(const std::string&)> fn) { _in().handler = std::move(fn); }

bool key_held(const std::string& name) { return _in().held.count(name) != 0; }

void set_key_held(const std::string& name, bool down) {
    if (down) _in().held.insert(name);
    else _in().held.erase(name);
}

void clear_held_keys() { _in().held.clear(); }

void inject_key(const std::string& name) { dispatch_key(name, true, false); }
void inject_key_up(const std::string& name) { dispatch_key(name, false, false); }
void inject_mouse_move(glm::vec2 overlay_pos) {
    _in().pointer = overlay_pos;
    if (!_in().locked) ui_mouse_move(overlay_pos);
}
void inject_mouse_button(int button, bool down) { dispatch_mouse_button(button, down); }
void inject_text(std::string_view utf8) { dispatch_text(utf8); }

glm::vec2 mouse_pos() { return _in().pointer; }

void set_mouse_locked(bool on) {
    Input& in = _in();
    // The game re-applies its capture now and then from inside a frame; only a real change may
    // throw away the motion gathered so far.
    if (on != in.locked) in.look = glm::vec2(0.0f);
    in.locked = on;
    // A captured pointer points at nothing: no hover, no tooltip over the 3D view, and nothing
    // for a dragged icon to follow, so it goes home rather than to where the pointer is parked.
    if (on) {
        ui_cancel_drag();
        ui_mouse_move(NOWHERE);
    } else {
        ui_mouse_move(in.pointer);
    }
    std::function<void(bool)> hook = in.lock_hook;
    if (hook) hook(on);
}

bool mouse_locked() { return _in().locked; }
glm::vec2 look_delta() { return _in().look; }
void inject_look(glm::vec2 delta) { _in().look += delta; }

void set_mouse_lock_hook(std::function<void(bool)> fn) { _in().lock_hook = std::move(fn); }

void input_set_window_size(int w, int h) {
    if (w > 0 && h > 0) {
        _in().win_w = w;
        _in().win_h = h;
    }
}

void input_reset() { _in() = Input{}; }

void input_begin_frame() { _in().look = glm::vec2(0.0f); }

void dispatch_key(const std::string& name, bool down, bool repeat) {
    if (!down) {
        // Always let go, even of a key pressed before a field took the keyboard.
        set_key_held(name, false);
        return;
    }
    // A focused field owns the keyboard, repeats included (holding Backspace erases).
    if (ui_key(name)) return;
    if (repeat) return;
    set_key_held(name, true);
    _to_game(name);
}

void dispatch_mouse_button(int button, bool down) {
    Input& in = _in();
    // With the pointer captured the click belongs to the game (an attack), whatever overlay
    // element the hidden cursor last rested on. A release still goes past the overlay, at a point
    // where nothing is, so that it follows its press even when the capture changed in between.
    if (!in.locked) {
        bool consumed = down ? ui_mouse_down(in.pointer, button) : ui_mouse_up(in.pointer, button);
        if (consumed) return;
    } else if (!down && ui_mouse_up(NOWHERE, button)) {
        return;
    }
    const char* b = _button_name(button);
    if (b) _to_game(std::string(b) + (down ? " mouse down" : " mouse up"));
}

void dispatch_mouse_move_px(float x, float y, float dx, float dy) {
    Input& in = _in();
    if (in.locked) {
        in.look += glm::vec2(dx, dy);
        return;
    }
    // Window points, y down, into overlay space: the height spans one unit, centred.
    float h = float(in.win_h);
    in.pointer = glm::vec2((x - 0.5f * float(in.win_w)) / h, 0.5f - y / h);
    ui_mouse_move(in.pointer);
}

void dispatch_text(std::string_view utf8) { ui_text_input(utf8); }

}  // namespace engine
