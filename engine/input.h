#pragma once
// Keyboard and mouse as the game sees them: key events by name, a held-keys table, the pointer
// in overlay coordinates and the look delta. Real SDL events and injected ones take the same
// road: interactive overlay elements first (a consumed event never reaches the game), then the
// game's input handler. Auto-repeat never reaches the game.
//
// Key names: letters "a".."z", digits "0".."9", "tab", "escape", "space", "enter", "backspace",
// "f1".."f12", "+", "shift", "ctrl+v" (paste into a field), and "left mouse down/up",
// "right mouse down/up".
#include <functional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace engine {

void set_input_handler(std::function<void(const std::string&)> fn);

// Held keys, polled each frame: "w", "a", "s", "d", "shift" and any other key name.
bool key_held(const std::string& name);
void set_key_held(const std::string& name, bool down);  // injection for scripts and tests
void clear_held_keys();

// Injection: takes the same road as a real event.
void inject_key(const std::string& name);               // a press (down event)
void inject_key_up(const std::string& name);
void inject_mouse_move(glm::vec2 overlay_pos);
void inject_mouse_button(int button, bool down);        // 1 left, 3 right
void inject_text(std::string_view utf8);

glm::vec2 mouse_pos();  // overlay coordinates

// Pointer capture for mouse look. While captured the cursor is hidden and look_delta() returns
// the pointer motion summed since the last frame, in window points (y down). No-op headless.
void set_mouse_locked(bool on);
bool mouse_locked();
glm::vec2 look_delta();
void inject_look(glm::vec2 delta);

// Called by the frame loop. While a text field has focus, key presses (repeats included) go to
// the field and not to the game, except "f1".."f12"; "escape" lets go of the field. A key
// release always clears the held key. While the pointer is captured, mouse presses skip the
// overlay and go to the game; a release goes wherever its press went. Capturing ends any drag.
void input_begin_frame();
void dispatch_key(const std::string& name, bool down, bool repeat);
void dispatch_mouse_button(int button, bool down);
void dispatch_mouse_move_px(float x, float y, float dx, float dy);  // window points, y down
void dispatch_text(std::string_view utf8);                         // SDL text input
void input_set_window_size(int w, int h);    // in window points; 1280 x 800 until told
// Back to the start: no handler, no hook, nothing held, pointer free at the centre.
void input_reset();
// The frame loop installs the platform side of set_mouse_locked (relative mode, cursor).
void set_mouse_lock_hook(std::function<void(bool)> fn);

}  // namespace engine
