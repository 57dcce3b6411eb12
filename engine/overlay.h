#pragma once
// The 2D overlay: nodes, quads, texts, buttons, draggable icons and text fields, held as data
// in one pool with handles. Space: (0, 0) is the centre, y from -0.5 (bottom) to 0.5 (top),
// x from -AR/2 to AR/2. Elements are placed by their origin (-0.5..0.5 on each axis, default
// centre). A smaller effective depth (own + parents') draws in front; ties keep creation order.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/texture.h"

namespace engine {

struct Ui {
    uint32_t index = 0;
    uint32_t gen = 0;
    explicit operator bool() const { return index != 0; }
    bool operator==(const Ui&) const = default;
};

enum class UiKind : uint8_t { node, quad, text, button, drag, field };

// A null parent means the root; a destroyed parent gives a null handle.
Ui ui_create(UiKind kind, Ui parent = {});
void ui_destroy(Ui u);            // the whole subtree
void ui_destroy_children(Ui u);
bool ui_alive(Ui u);
UiKind ui_kind(Ui u);
Ui ui_parent(Ui u);
std::vector<Ui> ui_children(Ui u);
void ui_reset();
size_t ui_count();

void ui_set_pos(Ui u, glm::vec2 p);
glm::vec2 ui_pos(Ui u);
void ui_set_scale(Ui u, glm::vec2 s);
void ui_set_scale(Ui u, float s);
glm::vec2 ui_scale(Ui u);
void ui_set_origin(Ui u, glm::vec2 o);
void ui_set_depth(Ui u, float d);
float ui_depth(Ui u);
void ui_set_enabled(Ui u, bool on);
bool ui_enabled(Ui u);
bool ui_visible(Ui u);  // itself and every ancestor enabled

// Quads, buttons, drag icons and fields have a size (before scale).
void ui_set_size(Ui u, glm::vec2 s);
glm::vec2 ui_size(Ui u);
void ui_set_color(Ui u, glm::vec4 c);       // fill of quads/buttons/fields, colour of texts
glm::vec4 ui_color(Ui u);
void ui_set_texture(Ui u, Texture t);       // quads, buttons (icon instead of label), drag icons
Texture ui_texture(Ui u);

// Text of texts, button labels and fields. Texts and labels may hold "\n" and colour tags.
void ui_set_text(Ui u, std::string s);
const std::string& ui_text(Ui u);
void ui_set_text_scale(Ui u, float s);      // texts: text scale; buttons: label scale
float ui_text_scale(Ui u);
void ui_set_text_color(Ui u, glm::vec4 c);  // button labels and field text
void ui_set_highlight(Ui u, glm::vec4 c);   // button colour while hovered
void ui_set_tooltip(Ui u, std::string s);
void ui_on_click(Ui u, std::function<void()> fn);

// Drag icons: the callbacks receive the pointer in overlay coordinates. While dragged an icon
// follows the pointer (through its parents' transforms) at own depth -0.08; on release its
// depth is restored and it stays where it was dropped, for the game to place. An icon with a
// click handler (ui_on_click) that is let go where it was pressed goes home and is clicked
// instead of dropped.
void ui_on_drag(Ui u, std::function<void(glm::vec2)> start, std::function<void(glm::vec2)> release);
void ui_set_collider(Ui u, bool on);        // off: the element ignores the pointer
void ui_cancel_drag();                      // the icon returns to where the drag began
bool ui_dragging(Ui u);

// Text fields: limit in code points, masked shows "*" per character, squeeze keeps the text
// within 0.88 of the field's width.
void ui_set_field(Ui u, int limit, bool masked);
void ui_set_masked(Ui u, bool masked);
void ui_focus(Ui u);                         // null clears focus
Ui ui_focused();
// Enter in a focused field calls the default action of its screen: the nearest one set on the
// field or an ancestor. Tab moves to the next visible field (creation order, wrapping) of the
// same screen: the nearest ancestor with a default action, or else the field's parent.
// Escape lets go of the focus. A field that is hidden or destroyed loses the focus.
void ui_on_submit(Ui u, std::function<void()> fn);

// Pointer routing. Returns true when an interactive element consumed the event; the caller
// then keeps it from the game's input(). Only the left button works elements; a release is
// consumed exactly when its press was. Buttons fire on the release over the pressed button.
bool ui_mouse_down(glm::vec2 p, int button);
bool ui_mouse_up(glm::vec2 p, int button);
void ui_mouse_move(glm::vec2 p);
bool ui_key(const std::string& key);         // Tab, Enter, Backspace, Ctrl+V while a field has focus
bool ui_text_input(std::string_view utf8);
Ui ui_hovered();
glm::vec2 ui_pointer();                      // the last pointer position, in overlay space
Ui ui_hit(glm::vec2 p);                      // topmost interactive element under p
// Advances the hover time (tooltips show after half a second) and the caret's blink; the frame
// loop calls it with the real, unscaled frame time so menus work while the game is paused.
void ui_tick(float dt);

// Geometry for the game and the renderer.
float ui_aspect();                           // AR of the window (1.6 headless)
void ui_set_aspect(float ar);
glm::mat3 ui_world_matrix(Ui u);             // overlay space, translation in the last column
glm::vec2 ui_to_local(Ui u, glm::vec2 p);    // overlay point into the element's space
glm::vec4 ui_bounds(Ui u);                   // (x0, y0, x1, y1) in overlay space; texts as measured
float ui_effective_depth(Ui u);              // own depth plus every ancestor's
// Visible elements in drawing order: back to front.
std::vector<Ui> ui_draw_order();
// The fill to draw: the highlight while the pointer is over the element.
glm::vec4 ui_display_color(Ui u);
// For the renderer: the tooltip to show and where.
bool ui_tooltip(std::string* text, glm::vec2* at);
bool ui_caret_visible();

// For renderers: an element's data, read-only.
struct UiData {
    uint32_t gen = 0;
    bool live = false;
    UiKind kind = UiKind::node;
    uint32_t parent = 0;
    std::vector<uint32_t> kids;
    glm::vec2 pos{0.0f}, scale{1.0f}, origin{0.0f}, size{0.1f};
    float depth = 0.0f;
    bool enabled = true;
    bool collider = true;
    glm::vec4 color{1.0f};
    glm::vec4 highlight{1.0f};
    bool has_highlight = false;
    glm::vec4 text_color{1.0f};
    Texture tex;
    std::string text;
    float text_scale = 1.0f;
    std::string tooltip;
    int limit = 64;
    bool masked = false;
    uint64_t order = 0;  // creation order
};
const UiData& ui_data(Ui u);
// The text a field shows (masked as "*"), and its horizontal squeeze factor (<= 1).
std::string ui_field_display(Ui u);
float ui_field_squeeze(Ui u);

}  // namespace engine
