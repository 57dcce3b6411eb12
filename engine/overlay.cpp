#include "engine/overlay.h"

#include <algorithm>
#include <cmath>

#include <SDL.h>

#include "engine/pool.h"
#include "engine/text.h"

namespace engine {

namespace {

constexpr float TOOLTIP_DELAY = 0.5f;   // seconds of hovering before a tooltip shows
constexpr float CARET_PERIOD = 1.0f;    // caret on for the first half of each period
constexpr float DRAG_DEPTH = -0.08f;    // a dragged icon floats over its neighbours
constexpr float FIELD_FILL = 0.88f;     // share of a field's width its text may use
// A drag icon let go within this distance of where it was pressed was clicked, not dragged: a
// hand never holds perfectly still between press and release.
constexpr float DRAG_CLICK_SLOP = 0.01f;

struct Hooks {
    std::function<void()> click;
    std::function<void(glm::vec2)> drag_start, drag_release;
    std::function<void()> submit;
};

struct Drag {
    Ui icon;
    glm::vec2 home{0.0f};
    glm::vec2 grab{0.0f};  // pointer minus icon position, in the parent's space
    glm::vec2 press{0.0f}; // the pointer at the press, in overlay space
    float depth = 0.0f;    // own depth before the lift
};

// Slot 0 is the root.
struct Overlay : Pool<UiData> {
    std::vector<Hooks> hooks = std::vector<Hooks>(1);  // beside the slots, by index
    uint64_t next_order = 1;
    float aspect = 1.6f;

    bool pointer_known = false;
    glm::vec2 pointer{0.0f};
    Ui hover;
    float hover_time = 0.0f;
    Ui pressed;                      // button under the left press, clicked on release there
    bool consumed_down[8] = {};      // a release follows its press: consumed or passed on alike
    Drag drag;
    Ui focus;
    float caret_time = 0.0f;
};

Overlay& _ov() {
    static Overlay ov = [] {
        Overlay o;
        o.slots[0].live = true;
        o.slots[0].gen = 1;
        return o;
    }();
    return ov;
}

UiData* _get(Ui u) { return _ov().get(u.index, u.gen); }

Ui _handle(uint32_t index) { return Ui{index, _ov().slots[index].gen}; }

bool _interactive_kind(UiKind k) { return k == UiKind::button || k == UiKind::drag || k == UiKind::field; }

// Local rectangle of an element's box in its own space (after its own scale).
void _local_rect(const UiData& d, glm::vec2* lo, glm::vec2* hi) {
    glm::vec2 size = d.size;
    if (d.kind == UiKind::text) size = measure_text(d.text, d.text_scale);
    else if (d.kind == UiKind::node) size = glm::vec2(0.0f);
    *lo = (glm::vec2(-0.5f) - d.origin) * size;
    *hi = (glm::vec2(0.5f) - d.origin) * size;
}

bool _contains(Ui u, glm::vec2 p) {
    const UiData* d = _get(u);
    if (!d) return false;
    glm::vec2 lo, hi, q = ui_to_local(u, p);
    _local_rect(*d, &lo, &hi);
    return q.x >= std::min(lo.x, hi.x) && q.x <= std::max(lo.x, hi.x) && q.y >= std::min(lo.y, hi.y) &&
           q.y <= std::max(lo.y, hi.y);
}

bool _accepts_pointer(Ui u) {
    const UiData* d = _get(u);
    return d && _interactive_kind(d->kind) && d->collider && ui_visible(u);
}

void _free_subtree(uint32_t index) {
    Overlay& ov = _ov();
    std::vector<uint32_t> kids = std::move(ov.slots[index].kids);
    for (uint32_t k : kids) _free_subtree(k);
    ov.release(index);
    ov.hooks[index] = Hooks{};
}

void _truncate_to_limit(UiData& d) {
    if (d.kind != UiKind::field || d.limit < 0) return;
    std::u32string t = utf8_to_u32(d.text);
    if (t.size() > size_t(d.limit)) d.text = u32_to_utf8(t.substr(0, size_t(d.limit)));
}

// Fields only take printable text; pasted line breaks and tabs would otherwise end up inside
// a one-line field.
void _append_to_field(UiData& d, std::string_view utf8) {
    std::u32string t = utf8_to_u32(d.text);
    for (char32_t cp : utf8_to_u32(utf8)) {
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        if (d.limit >= 0 && t.size() >= size_t(d.limit)) break;
        t.push_back(cp);
    }
    d.text = u32_to_utf8(t);
}

// Tab cycles through the fields of one screen: the nearest ancestor that owns a default
// action, or else the field's parent.
uint32_t _screen_of(uint32_t index) {
    Overlay& ov = _ov();
    for (uint32_t a = ov.slots[index].parent; a != 0; a = ov.slots[a].parent)
        if (ov.hooks[a].submit) return a;
    return ov.slots[index].parent;
}

void _collect_fields(uint32_t index, uint32_t screen, std::vector<uint32_t>* out) {
    Overlay& ov = _ov();
    for (uint32_t k : ov.slots[index].kids) {
        const UiData& d = ov.slots[k];
        if (!d.enabled) continue;
        if (d.kind == UiKind::field && d.collider && _screen_of(k) == screen) out->push_back(k);
        _collect_fields(k, screen, out);
    }
}

void _focus_next_field() {
    Overlay& ov = _ov();
    uint32_t cur = ov.focus.index;
    uint32_t screen = _screen_of(cur);
    std::vector<uint32_t> fields;
    _collect_fields(screen, screen, &fields);
    std::sort(fields.begin(), fields.end(),
              [&](uint32_t a, uint32_t b) { return ov.slots[a].order < ov.slots[b].order; });
    auto it = std::find(fields.begin(), fields.end(), cur);
    if (it == fields.end()) return;
    ++it;
    if (it == fields.end()) it = fields.begin();
    ui_focus(_handle(*it));
}

void _submit() {
    Overlay& ov = _ov();
    for (uint32_t a = ov.focus.index; a != 0; a = ov.slots[a].parent) {
        if (ov.hooks[a].submit) {
            std::function<void()> fn = ov.hooks[a].submit;  // the handler may destroy its screen
            fn();
            return;
        }
    }
}

void _backspace(UiData& d) {
    std::u32string t = utf8_to_u32(d.text);
    if (!t.empty()) t.pop_back();
    d.text = u32_to_utf8(t);
}

void _paste(UiData& d) {
    // The clipboard belongs to the video subsystem; headless runs have none.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    char* clip = SDL_GetClipboardText();
    if (!clip) return;
    _append_to_field(d, clip);
    SDL_free(clip);
}

void _end_drag(bool go_home) {
    Overlay& ov = _ov();
    Drag drag = ov.drag;
    ov.drag = Drag{};
    if (UiData* d = _get(drag.icon)) {
        d->depth = drag.depth;
        if (go_home) d->pos = drag.home;
    }
}

void _update_hover() {
    Overlay& ov = _ov();
    Ui h = ui_hovered();
    if (!(h == ov.hover)) {
        ov.hover = h;
        ov.hover_time = 0.0f;
    }
}

void _collect_draw(uint32_t index, float depth, std::vector<std::pair<float, uint32_t>>* out) {
    Overlay& ov = _ov();
    for (uint32_t k : ov.slots[index].kids) {
        const UiData& d = ov.slots[k];
        if (!d.enabled) continue;
        float eff = depth + d.depth;
        out->push_back({eff, k});
        _collect_draw(k, eff, out);
    }
}

}  // namespace

Ui ui_create(UiKind kind, Ui parent) {
    Overlay& ov = _ov();
    // A child of a destroyed parent would sit loose on the root, drawn over whatever screen is
    // up now and never torn down with its own; it is refused instead.
    if (parent.index != 0 && !_get(parent)) return Ui{};
    uint32_t p = parent.index;
    const uint32_t index = ov.take();
    ov.hooks.resize(ov.slots.size());
    UiData& d = ov.slots[index];
    d.kind = kind;
    d.parent = p;
    d.order = ov.next_order++;
    if (kind == UiKind::field) {
        d.size = glm::vec2(0.35f, 0.045f);
        d.limit = 64;
    }
    ov.slots[p].kids.push_back(index);
    return Ui{index, d.gen};
}

void ui_destroy(Ui u) {
    UiData* d = _get(u);
    if (!d) return;
    auto& siblings = _ov().slots[d->parent].kids;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), u.index), siblings.end());
    _free_subtree(u.index);
}

void ui_destroy_children(Ui u) {
    Overlay& ov = _ov();
    uint32_t index = 0;
    if (u.index != 0) {
        if (!_get(u)) return;
        index = u.index;
    }
    std::vector<uint32_t> kids = std::move(ov.slots[index].kids);
    ov.slots[index].kids.clear();
    for (uint32_t k : kids) _free_subtree(k);
}

bool ui_alive(Ui u) { return _get(u) != nullptr; }

UiKind ui_kind(Ui u) {
    const UiData* d = _get(u);
    return d ? d->kind : UiKind::node;
}

Ui ui_parent(Ui u) {
    const UiData* d = _get(u);
    return d && d->parent != 0 ? _handle(d->parent) : Ui{};
}

std::vector<Ui> ui_children(Ui u) {
    Overlay& ov = _ov();
    std::vector<Ui> out;
    uint32_t index = 0;
    if (u.index != 0) {
        if (!_get(u)) return out;
        index = u.index;
    }
    for (uint32_t k : ov.slots[index].kids) out.push_back(_handle(k));
    return out;
}

void ui_reset() {
    Overlay& ov = _ov();
    float aspect = ov.aspect;
    // Slots keep their generation so handles from before the reset still read as missing.
    Pool<UiData> slots = std::move(static_cast<Pool<UiData>&>(ov));
    slots.release_all();
    slots.slots[0] = UiData{};
    slots.slots[0].live = true;
    slots.slots[0].gen = 1;
    ov = Overlay{};
    static_cast<Pool<UiData>&>(ov) = std::move(slots);
    ov.hooks.resize(ov.slots.size());
    ov.aspect = aspect;
}

size_t ui_count() { return _ov().live; }

void ui_set_pos(Ui u, glm::vec2 p) {
    if (UiData* d = _get(u)) d->pos = p;
}
glm::vec2 ui_pos(Ui u) {
    const UiData* d = _get(u);
    return d ? d->pos : glm::vec2(0.0f);
}
void ui_set_scale(Ui u, glm::vec2 s) {
    if (UiData* d = _get(u)) d->scale = s;
}
void ui_set_scale(Ui u, float s) { ui_set_scale(u, glm::vec2(s)); }
glm::vec2 ui_scale(Ui u) {
    const UiData* d = _get(u);
    return d ? d->scale : glm::vec2(1.0f);
}
void ui_set_origin(Ui u, glm::vec2 o) {
    if (UiData* d = _get(u)) d->origin = o;
}
void ui_set_depth(Ui u, float depth) {
    Overlay& ov = _ov();
    UiData* d = _get(u);
    if (!d) return;
    // A lifted icon keeps its lift; the new depth is where it settles when the drag ends.
    if (ov.drag.icon == u) ov.drag.depth = depth;
    else d->depth = depth;
}
float ui_depth(Ui u) {
    const UiData* d = _get(u);
    return d ? d->depth : 0.0f;
}
void ui_set_enabled(Ui u, bool on) {
    if (UiData* d = _get(u)) d->enabled = on;
}
bool ui_enabled(Ui u) {
    const UiData* d = _get(u);
    return d && d->enabled;
}
bool ui_visible(Ui u) {
    if (!_get(u)) return false;
    Overlay& ov = _ov();
    for (uint32_t i = u.index; i != 0; i = ov.slots[i].parent)
        if (!ov.slots[i].enabled) return false;
    return true;
}

void ui_set_size(Ui u, glm::vec2 s) {
    if (UiData* d = _get(u)) d->size = s;
}
glm::vec2 ui_size(Ui u) {
    const UiData* d = _get(u);
    return d ? d->size : glm::vec2(0.0f);
}
void ui_set_color(Ui u, glm::vec4 c) {
    if (UiData* d = _get(u)) d->color = c;
}
glm::vec4 ui_color(Ui u) {
    const UiData* d = _get(u);
    return d ? d->color : glm::vec4(0.0f);
}
void ui_set_texture(Ui u, Texture t) {
    if (UiData* d = _get(u)) d->tex = t;
}
Texture ui_texture(Ui u) {
    const UiData* d = _get(u);
    return d ? d->tex : Texture{};
}

void ui_set_text(Ui u, std::string s) {
    if (UiData* d = _get(u)) {
        d->text = std::move(s);
        _truncate_to_limit(*d);
    }
}
const std::string& ui_text(Ui u) {
    static const std::string empty;
    const UiData* d = _get(u);
    return d ? d->text : empty;
}
void ui_set_text_scale(Ui u, float s) {
    if (UiData* d = _get(u)) d->text_scale = s;
}
float ui_text_scale(Ui u) {
    const UiData* d = _get(u);
    return d ? d->text_scale : 1.0f;
}
void ui_set_text_color(Ui u, glm::vec4 c) {
    if (UiData* d = _get(u)) d->text_color = c;
}
void ui_set_highlight(Ui u, glm::vec4 c) {
    if (UiData* d = _get(u)) {
        d->highlight = c;
        d->has_highlight = true;
    }
}
void ui_set_tooltip(Ui u, std::string s) {
    if (UiData* d = _get(u)) d->tooltip = std::move(s);
}
void ui_on_click(Ui u, std::function<void()> fn) {
    if (_get(u)) _ov().hooks[u.index].click = std::move(fn);
}

void ui_on_drag(Ui u, std::function<void(glm::vec2)> start, std::function<void(glm::vec2)> release) {
    if (!_get(u)) return;
    Hooks& h = _ov().hooks[u.index];
    h.drag_start = std::move(start);
    h.drag_release = std::move(release);
}
void ui_set_collider(Ui u, bool on) {
    if (UiData* d = _get(u)) d->collider = on;
}
void ui_cancel_drag() { _end_drag(true); }
bool ui_dragging(Ui u) { return _get(u) && _ov().drag.icon == u; }

void ui_set_field(Ui u, int limit, bool masked) {
    if (UiData* d = _get(u)) {
        d->limit = limit;
        d->masked = masked;
        _truncate_to_limit(*d);
    }
}
void ui_set_masked(Ui u, bool masked) {
    if (UiData* d = _get(u)) d->masked = masked;
}
void ui_focus(Ui u) {
    Overlay& ov = _ov();
    const UiData* d = _get(u);
    Ui next = d && d->kind == UiKind::field ? u : Ui{};
    if (!(next == ov.focus)) ov.caret_time = 0.0f;
    ov.focus = next;
}
Ui ui_focused() {
    Overlay& ov = _ov();
    // A field whose screen was hidden or destroyed must not keep the keyboard.
    if (ov.focus && !(ui_visible(ov.focus) && _get(ov.focus)->collider)) ov.focus = Ui{};
    return ov.focus;
}
void ui_on_submit(Ui u, std::function<void()> fn) {
    if (_get(u)) _ov().hooks[u.index].submit = std::move(fn);
}

bool ui_mouse_down(glm::vec2 p, int button) {
    Overlay& ov = _ov();
    ui_mouse_move(p);
    Ui hit = ui_hit(p);
    bool consumed = false;
    if (button == 1) {
        if (ov.drag.icon) _end_drag(true);  // a lost release must not leave an icon hanging
        const UiData* d = _get(hit);
        if (d && d->kind == UiKind::drag) {
            consumed = true;
            Ui parent = ui_parent(hit);
            glm::vec2 local = parent ? ui_to_local(parent, p) : p;
            ov.drag = Drag{hit, d->pos, local - d->pos, p, d->depth};
            _get(hit)->depth = DRAG_DEPTH;
            std::function<void(glm::vec2)> fn = ov.hooks[hit.index].drag_start;
            if (fn) fn(p);  // may cancel the drag at once
        } else if (d && d->kind == UiKind::field) {
            consumed = true;
            ui_focus(hit);
        } else if (d && d->kind == UiKind::button) {
            consumed = true;
            ov.pressed = hit;
        } else {
            // Clicking empty space lets go of the keyboard; clicking a button keeps it, so a
            // send button next to a field does not steal the focus.
            ui_focus(Ui{});
        }
    }
    if (button >= 0 && button < 8) ov.consumed_down[button] = consumed;
    return consumed;
}

bool ui_mouse_up(glm::vec2 p, int button) {
    Overlay& ov = _ov();
    ui_mouse_move(p);
    bool consumed = button >= 0 && button < 8 && ov.consumed_down[button];
    if (button >= 0 && button < 8) ov.consumed_down[button] = false;
    if (button != 1) return consumed;
    if (ov.drag.icon) {
        Ui icon = ov.drag.icon;
        const bool still = glm::length(p - ov.drag.press) <= DRAG_CLICK_SLOP;
        if (still && ov.hooks[icon.index].click) {
            _end_drag(true);
            std::function<void()> fn = ov.hooks[icon.index].click;
            fn();
            return true;
        }
        _end_drag(false);
        if (_get(icon)) {
            std::function<void(glm::vec2)> fn = ov.hooks[icon.index].drag_release;
            if (fn) fn(p);
        }
        return true;
    }
    // A click is a press and a release on the same button, so a player who slides off before
    // letting go cancels it. Firing on the release also means the whole click is behind us when
    // the handler runs: a button that resumes play and captures the mouse never leaves half a
    // click for the game to read as an attack.
    Ui pressed = ov.pressed;
    ov.pressed = Ui{};
    if (pressed && ui_hit(p) == pressed) {
        std::function<void()> fn = ov.hooks[pressed.index].click;
        if (fn) fn();
    }
    return consumed;
}

void ui_mouse_move(glm::vec2 p) {
    Overlay& ov = _ov();
    ov.pointer = p;
    ov.pointer_known = true;
    if (ov.drag.icon) {
        if (!ui_visible(ov.drag.icon)) {
            _end_drag(true);
        } else {
            Ui parent = ui_parent(ov.drag.icon);
            glm::vec2 local = parent ? ui_to_local(parent, p) : p;
            _get(ov.drag.icon)->pos = local - ov.drag.grab;
        }
    }
    _update_hover();
}

bool ui_key(const std::string& key) {
    Overlay& ov = _ov();
    Ui f = ui_focused();
    if (!f) return false;
    UiData& d = *_get(f);
    ov.caret_time = 0.0f;
    if (key == "tab") _focus_next_field();
    else if (key == "enter") _submit();
    else if (key == "backspace") _backspace(d);
    else if (key == "ctrl+v") _paste(d);
    else if (key == "escape") ui_focus(Ui{});
    else if (key.size() >= 2 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9')
        return false;  // function keys never type, so screenshots and the like keep working
    return true;
}

bool ui_text_input(std::string_view utf8) {
    Ui f = ui_focused();
    if (!f) return false;
    _append_to_field(*_get(f), utf8);
    _ov().caret_time = 0.0f;
    return true;
}

glm::vec2 ui_pointer() { return _ov().pointer; }

Ui ui_hovered() {
    Overlay& ov = _ov();
    if (!ov.pointer_known || _get(ov.drag.icon)) return Ui{};
    return ui_hit(ov.pointer);
}

Ui ui_hit(glm::vec2 p) {
    std::vector<Ui> order = ui_draw_order();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (_accepts_pointer(*it) && _contains(*it, p)) return *it;
    return Ui{};
}

void ui_tick(float dt) {
    Overlay& ov = _ov();
    ov.caret_time = std::fmod(ov.caret_time + dt, CARET_PERIOD);
    Ui before = ov.hover;
    _update_hover();
    if (before == ov.hover) ov.hover_time += dt;
}

float ui_aspect() { return _ov().aspect; }
void ui_set_aspect(float ar) {
    if (ar > 0.0f) _ov().aspect = ar;
}

glm::mat3 ui_world_matrix(Ui u) {
    glm::mat3 m(1.0f);
    if (!_get(u)) return m;
    Overlay& ov = _ov();
    // Children sit in their parent's space: translate, then scale, down the chain.
    std::vector<uint32_t> chain;
    for (uint32_t i = u.index; i != 0; i = ov.slots[i].parent) chain.push_back(i);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UiData& d = ov.slots[*it];
        glm::mat3 local(1.0f);
        local[0][0] = d.scale.x;
        local[1][1] = d.scale.y;
        local[2] = glm::vec3(d.pos, 1.0f);
        m = m * local;
    }
    return m;
}

glm::vec2 ui_to_local(Ui u, glm::vec2 p) {
    glm::mat3 m = ui_world_matrix(u);
    if (m[0][0] == 0.0f || m[1][1] == 0.0f) return glm::vec2(0.0f);
    return glm::vec2((p.x - m[2][0]) / m[0][0], (p.y - m[2][1]) / m[1][1]);
}

glm::vec4 ui_bounds(Ui u) {
    const UiData* d = _get(u);
    if (!d) return glm::vec4(0.0f);
    glm::vec2 lo, hi;
    _local_rect(*d, &lo, &hi);
    glm::mat3 m = ui_world_matrix(u);
    glm::vec2 a = glm::vec2(m * glm::vec3(lo, 1.0f)), b = glm::vec2(m * glm::vec3(hi, 1.0f));
    return glm::vec4(glm::min(a, b), glm::max(a, b));
}

std::vector<Ui> ui_draw_order() {
    Overlay& ov = _ov();
    std::vector<std::pair<float, uint32_t>> all;
    all.reserve(ov.slots.size());
    _collect_draw(0, 0.0f, &all);
    std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return ov.slots[a.second].order < ov.slots[b.second].order;
    });
    std::vector<Ui> out;
    out.reserve(all.size());
    for (const auto& e : all) out.push_back(_handle(e.second));
    return out;
}

float ui_effective_depth(Ui u) {
    if (!_get(u)) return 0.0f;
    Overlay& ov = _ov();
    float depth = 0.0f;
    for (uint32_t i = u.index; i != 0; i = ov.slots[i].parent) depth += ov.slots[i].depth;
    return depth;
}

glm::vec4 ui_display_color(Ui u) {
    const UiData* d = _get(u);
    if (!d) return glm::vec4(0.0f);
    // The renderer asks for every element each frame: only the remembered hover target pays
    // for a fresh hit test, which still catches a button hidden since the last pointer motion.
    if (!(_ov().hover == u) || !(ui_hovered() == u)) return d->color;
    if (d->has_highlight) return d->highlight;
    if (d->kind != UiKind::button) return d->color;
    // Buttons without a chosen highlight still answer the pointer: a little lighter.
    return glm::vec4(glm::min(glm::vec3(d->color) * 1.25f + 0.05f, glm::vec3(1.0f)), d->color.w);
}

bool ui_tooltip(std::string* text, glm::vec2* at) {
    Overlay& ov = _ov();
    Ui h = ui_hovered();
    const UiData* d = _get(h);
    if (!d || d->tooltip.empty() || !(h == ov.hover) || ov.hover_time < TOOLTIP_DELAY) return false;
    if (text) *text = d->tooltip;
    if (at) *at = ov.pointer;
    return true;
}

bool ui_caret_visible() { return ui_focused() && _ov().caret_time < CARET_PERIOD * 0.5f; }

const UiData& ui_data(Ui u) {
    static const UiData missing;
    const UiData* d = _get(u);
    return d ? *d : missing;
}

std::string ui_field_display(Ui u) {
    const UiData* d = _get(u);
    if (!d) return {};
    if (!d->masked) return d->text;
    return std::string(utf8_length(d->text), '*');
}

float ui_field_squeeze(Ui u) {
    const UiData* d = _get(u);
    if (!d) return 1.0f;
    // Typed text is drawn literally, tags and all, so it is measured glyph by glyph.
    float width = 0.0f;
    for (char32_t cp : utf8_to_u32(ui_field_display(u))) width += glyph_advance(cp);
    width *= d->text_scale;
    float room = FIELD_FILL * d->size.x;
    return width > room && width > 0.0f ? room / width : 1.0f;
}

}  // namespace engine
