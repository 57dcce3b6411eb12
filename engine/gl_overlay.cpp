// The overlay: every element as textured quads in one dynamic buffer, drawn back to front.
// Text comes from a glyph atlas rasterised at the exact pixel size each text needs, so it stays
// crisp at any scale; the atlas also holds a white block so plain quads join the text's batch.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gl_renderer.h"
#include "engine/overlay.h"
#include "engine/text.h"

namespace engine {

namespace {

const char* OVERLAY_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
uniform mat4 u_proj;
out vec2 v_uv;
out vec4 v_col;
void main() {
    v_uv = a_uv;
    v_col = a_col;
    gl_Position = u_proj * vec4(a_pos, 0.0, 1.0);
}
)";

const char* OVERLAY_FS = R"(#version 330 core
in vec2 v_uv;
in vec4 v_col;
uniform sampler2D u_tex;
out vec4 o_color;
void main() {
    o_color = texture(u_tex, v_uv) * v_col;
}
)";

// Look of the engine's own widgets; the game sets everything else.
// Labels are smaller than running text: the longest menu label, "KOOP LOKAL  (Splitscreen +
// Controller)" at 0.95, has to fit a 0.42-wide button.
constexpr float BUTTON_TEXT_SCALE = 0.8f;
constexpr float FIELD_PAD = 0.06f;          // of the field's width, left of the text: the squeeze keeps 0.88
constexpr float TOOLTIP_SCALE = 0.75f;
constexpr float TOOLTIP_PAD = 0.008f;
const glm::vec4 TOOLTIP_BG{0.06f, 0.045f, 0.03f, 0.94f};
const glm::vec4 TOOLTIP_EDGE{0.42f, 0.35f, 0.23f, 1.0f};
const glm::vec4 TOOLTIP_TEXT{0.91f, 0.85f, 0.66f, 1.0f};

constexpr int ATLAS_SIZE = 1024;
constexpr int ATLAS_MAX_PAGES = 6;   // beyond this the cache starts over (endless size changes)
constexpr int WHITE_BLOCK = 4;       // opaque texels at the top-left of every page
constexpr int MAX_GLYPH_PX = 400;

struct Vertex {
    glm::vec2 pos;
    glm::vec2 uv;
    glm::vec4 col;
};

struct Batch {
    GLuint tex;
    GLsizei first;
    GLsizei count;
};

struct Glyph {
    int page = -1;  // -1: nothing to draw (a space)
    int x = 0, y = 0, w = 0, h = 0;
    int xoff = 0, yoff = 0;
};

struct Page {
    GLuint tex = 0;
    int x = WHITE_BLOCK + 1, y = 0, shelf_h = WHITE_BLOCK;
};

struct OverlayGl {
    GLuint program = 0;
    GLint u_proj = -1, u_tex = -1;
    GLuint vao = 0, vbo = 0;
    std::vector<Page> pages;
    std::unordered_map<uint64_t, Glyph> glyphs;  // by pixel size and code point
    std::vector<Vertex> verts;
    std::vector<Batch> batches;
    std::vector<Ui> order;    // this frame's elements, back to front
    size_t first = 0;         // the first element to draw: everything before it is covered
    int backdrop = -1;        // a translucent one-colour layer at the very back, or -1
    // Frame geometry: overlay units to pixels.
    float ar = 1.6f;
    float fb_w = 1280.0f, fb_h = 800.0f;
};

OverlayGl ov;

// ----- glyph atlas ----------------------------------------------------------------------------

// The driver clears a new page itself: uploading a zeroed buffer would first fault in a megabyte
// of fresh memory for the buffer alone, a few milliseconds of the first frame on a software
// renderer.
void clear_page(GLuint tex) {
    GLint drawn_to = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn_to);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(drawn_to));
    glDeleteFramebuffers(1, &fbo);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

void add_page() {
    Page p;
    glGenTextures(1, &p.tex);
    glBindTexture(GL_TEXTURE_2D, p.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, ATLAS_SIZE, ATLAS_SIZE, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    clear_page(p.tex);
    const std::vector<uint8_t> white(size_t(WHITE_BLOCK) * WHITE_BLOCK, 255);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WHITE_BLOCK, WHITE_BLOCK, GL_RED, GL_UNSIGNED_BYTE, white.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Coverage becomes alpha of white, so glyphs share the shader of every other quad.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    ov.pages.push_back(p);
}

void reset_atlas() {
    for (Page& p : ov.pages) glDeleteTextures(1, &p.tex);
    ov.pages.clear();
    ov.glyphs.clear();
}

// Finds room on the current page's shelves, or starts a new page.
bool place(int w, int h, int* page, int* x, int* y) {
    if (w + 1 > ATLAS_SIZE || h + 1 > ATLAS_SIZE) return false;
    if (ov.pages.empty()) add_page();
    Page* p = &ov.pages.back();
    if (p->x + w + 1 > ATLAS_SIZE) {
        p->y += p->shelf_h + 1;
        p->x = 0;
        p->shelf_h = 0;
    }
    if (p->y + h + 1 > ATLAS_SIZE) {
        add_page();
        p = &ov.pages.back();
    }
    *page = int(ov.pages.size()) - 1;
    *x = p->x;
    *y = p->y;
    p->x += w + 1;
    p->shelf_h = std::max(p->shelf_h, h);
    return true;
}

const Glyph& glyph(char32_t cp, int px) {
    uint64_t key = (uint64_t(px) << 32) | uint64_t(cp);
    auto it = ov.glyphs.find(key);
    if (it != ov.glyphs.end()) return it->second;
    Glyph g;
    GlyphBitmap bm = rasterise_glyph(cp, float(px));
    if (bm.w > 0 && bm.h > 0 && bm.alpha.size() >= size_t(bm.w) * size_t(bm.h) &&
        place(bm.w, bm.h, &g.page, &g.x, &g.y)) {
        g.w = bm.w;
        g.h = bm.h;
        g.xoff = bm.xoff;
        g.yoff = bm.yoff;
        glBindTexture(GL_TEXTURE_2D, ov.pages[size_t(g.page)].tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, g.w, g.h, GL_RED, GL_UNSIGNED_BYTE, bm.alpha.data());
    }
    return ov.glyphs.emplace(key, g).first->second;
}

// ----- quads ----------------------------------------------------------------------------------

void quad(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 col, GLuint tex) {
    if (ov.batches.empty() || ov.batches.back().tex != tex)
        ov.batches.push_back({tex, GLsizei(ov.verts.size()), 0});
    const Vertex a{{p0.x, p0.y}, {uv0.x, uv0.y}, col};
    const Vertex b{{p1.x, p0.y}, {uv1.x, uv0.y}, col};
    const Vertex c{{p1.x, p1.y}, {uv1.x, uv1.y}, col};
    const Vertex d{{p0.x, p1.y}, {uv0.x, uv1.y}, col};
    ov.verts.insert(ov.verts.end(), {a, b, c, a, c, d});
    ov.batches.back().count += 6;
}

// A plain quad samples the white block of whichever atlas page is already bound, so it never
// breaks a batch of text.
void plain_quad(glm::vec2 p0, glm::vec2 p1, glm::vec4 col) {
    GLuint tex = ov.pages.front().tex;
    for (const Page& p : ov.pages)
        if (!ov.batches.empty() && ov.batches.back().tex == p.tex) tex = p.tex;
    glm::vec2 white((WHITE_BLOCK * 0.5f) / ATLAS_SIZE);
    quad(p0, p1, white, white, col, tex);
}

glm::vec2 apply(const glm::mat3& m, glm::vec2 p) { return glm::vec2(m * glm::vec3(p, 1.0f)); }

// The local rectangle of an element of `size` placed by `origin`.
void local_rect(glm::vec2 size, glm::vec2 origin, glm::vec2* lo, glm::vec2* hi) {
    *lo = (-0.5f - origin) * size;
    *hi = (0.5f - origin) * size;
}

// Whether a rectangle between two corners would colour any pixel: fully transparent, flat or
// off-screen ones cost fragments (or at least vertices) and show nothing.
bool shows(glm::vec2 p0, glm::vec2 p1, glm::vec4 col) {
    if (!(col.w > 0.0f)) return false;
    glm::vec2 lo = glm::min(p0, p1), hi = glm::max(p0, p1);
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) return false;
    return hi.x > -ov.ar * 0.5f && lo.x < ov.ar * 0.5f && hi.y > -0.5f && lo.y < 0.5f;
}

void rect(const glm::mat3& m, glm::vec2 size, glm::vec2 origin, glm::vec4 col, Texture tex) {
    glm::vec2 lo, hi;
    local_rect(size, origin, &lo, &hi);
    glm::vec2 p0 = apply(m, lo), p1 = apply(m, hi);
    if (!shows(p0, p1, col)) return;
    if (tex) quad(p0, p1, {0, 0}, {1, 1}, col, gl_texture(tex).id);
    else plain_quad(p0, p1, col);
}

// ----- text -----------------------------------------------------------------------------------

glm::vec4 run_color(glm::vec4 run, glm::vec4 base) {
    if (run != base) run.w *= base.w;  // tagged runs fade with the element
    return run;
}

// Draws text in the frame `m`; the text's box is placed by `origin` at local point `at`, each
// line aligned within the box by the origin's x. `squeeze` narrows the text horizontally.
// Literal text (what a player typed) is one line drawn as it is, tags and all.
void text(const std::string& s, const glm::mat3& m, glm::vec2 at, glm::vec2 origin, glm::vec4 color, float scale,
          float squeeze = 1.0f, bool literal = false) {
    if (s.empty() || color.w <= 0.0f || scale <= 0.0f) return;
    float mx = glm::length(glm::vec2(m[0])), my = glm::length(glm::vec2(m[1]));
    float line_h = TEXT_LINE_HEIGHT * scale;
    float exact_px = line_h * my * ov.fb_h;
    int px = int(std::lround(exact_px));
    if (px < 2) return;
    // Glyph texels map one to one onto screen rows; only huge text is rasterised smaller and
    // stretched.
    float ky = 1.0f;
    if (px > MAX_GLYPH_PX) {
        px = MAX_GLYPH_PX;
        ky = exact_px / float(px);
    }
    float unit = line_h / float(px);  // local units per glyph pixel, vertically
    float ppu = ov.fb_w / ov.ar;      // pixels per overlay unit, horizontally
    float kx = ky * squeeze * mx * ppu / (my * ov.fb_h);
    float ascent = font_ascent(float(px));

    std::vector<TextLine> lines;
    glm::vec2 size;
    if (literal) {
        TextLine line;
        line.runs.push_back({utf8_to_u32(s), color});
        for (char32_t cp : line.runs[0].text) line.width += glyph_advance(cp);
        size = glm::vec2(line.width, TEXT_LINE_HEIGHT) * scale;
        lines.push_back(std::move(line));
    } else {
        lines = layout_text(s, color);
        size = measure_text(s, scale);
    }
    size.x *= squeeze;
    float left = at.x + (-0.5f - origin.x) * size.x;
    float top = at.y + (0.5f - origin.y) * size.y;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        float pen = left + (size.x - line.width * scale * squeeze) * (origin.x + 0.5f);
        float baseline = top - float(i) * line_h - ascent * unit;
        for (const TextRun& run : line.runs) {
            glm::vec4 col = run_color(run.color, color);
            for (char32_t cp : run.text) {
                const Glyph& g = glyph(cp, px);
                if (g.page >= 0) {
                    // Snap the pen to the pixel grid so glyph texels land on screen pixels one to one.
                    glm::vec2 p = apply(m, glm::vec2(pen, baseline));
                    float X = std::round((p.x + ov.ar * 0.5f) * ppu);
                    float Y = std::round((0.5f - p.y) * ov.fb_h);
                    float x0 = X + float(g.xoff) * kx, x1 = x0 + float(g.w) * kx;
                    float y0 = Y + float(g.yoff) * ky, y1 = y0 + float(g.h) * ky;
                    glm::vec2 q0(x0 / ppu - ov.ar * 0.5f, 0.5f - y1 / ov.fb_h);
                    glm::vec2 q1(x1 / ppu - ov.ar * 0.5f, 0.5f - y0 / ov.fb_h);
                    const float inv = 1.0f / ATLAS_SIZE;
                    quad(q0, q1, {float(g.x) * inv, float(g.y + g.h) * inv}, {float(g.x + g.w) * inv, float(g.y) * inv}, col,
                         ov.pages[size_t(g.page)].tex);
                }
                pen += glyph_advance(cp) * scale * squeeze;
            }
        }
    }
}

// ----- elements -------------------------------------------------------------------------------

void draw_field(Ui u, const UiData& d, const glm::mat3& m) {
    rect(m, d.size, d.origin, d.color, Texture{});
    glm::vec2 lo, hi;
    local_rect(d.size, d.origin, &lo, &hi);
    glm::vec2 at(lo.x + FIELD_PAD * d.size.x, (lo.y + hi.y) * 0.5f);
    std::string shown = ui_field_display(u);
    float squeeze = ui_field_squeeze(u);
    text(shown, m, at, {-0.5f, 0.0f}, d.text_color, d.text_scale, squeeze, true);
    if (ui_focused() == u && ui_caret_visible()) {
        float width = 0.0f;
        for (char32_t cp : utf8_to_u32(shown)) width += glyph_advance(cp);
        float x = at.x + width * d.text_scale * squeeze;
        float mx = std::max(glm::length(glm::vec2(m[0])), 1e-6f);
        float w = 2.0f / (mx * ov.fb_w / ov.ar);  // two pixels wide
        float h = TEXT_LINE_HEIGHT * d.text_scale * 0.8f;
        plain_quad(apply(m, {x, at.y - h * 0.5f}), apply(m, {x + w, at.y + h * 0.5f}), d.text_color);
    }
}

void draw_element(Ui u) {
    const UiData& d = ui_data(u);
    glm::mat3 m = ui_world_matrix(u);
    switch (d.kind) {
        case UiKind::node:
            break;
        case UiKind::quad:
            rect(m, d.size, d.origin, d.color, d.tex);
            break;
        case UiKind::drag:
            rect(m, d.size, d.origin, ui_display_color(u), d.tex);
            break;
        case UiKind::button: {
            rect(m, d.size, d.origin, ui_display_color(u), d.tex);
            if (!d.tex) text(d.text, m, -d.origin * d.size, {0.0f, 0.0f}, d.text_color, d.text_scale * BUTTON_TEXT_SCALE);
            break;
        }
        case UiKind::field:
            draw_field(u, d, m);
            break;
        case UiKind::text:
            text(d.text, m, {0.0f, 0.0f}, d.origin, d.color, d.text_scale);
            break;
    }
}

// A dark box beside the pointer, kept inside the window.
void draw_tooltip() {
    std::string s;
    glm::vec2 at;
    if (!ui_tooltip(&s, &at) || s.empty()) return;
    glm::vec2 size = measure_text(s, TOOLTIP_SCALE) + glm::vec2(2.0f * TOOLTIP_PAD);
    glm::vec2 lo = at + glm::vec2(0.012f, 0.012f);
    if (lo.x + size.x > ov.ar * 0.5f) lo.x = ov.ar * 0.5f - size.x;
    if (lo.y + size.y > 0.5f) lo.y = at.y - 0.02f - size.y;
    lo.x = std::max(lo.x, -ov.ar * 0.5f);
    lo.y = std::max(lo.y, -0.5f);
    glm::vec2 hi = lo + size;
    float edge = 1.0f / ov.fb_h;
    plain_quad(lo - edge, hi + edge, TOOLTIP_EDGE);
    plain_quad(lo, hi, TOOLTIP_BG);
    text(s, glm::mat3(1.0f), lo + glm::vec2(TOOLTIP_PAD, size.y - TOOLTIP_PAD), {-0.5f, 0.5f}, TOOLTIP_TEXT, TOOLTIP_SCALE);
}

// A plain quad over the whole screen: drawn, it would colour every pixel alike.
bool full_screen_fill(Ui u, glm::vec4* col) {
    const UiData& d = ui_data(u);
    if (d.kind != UiKind::quad || d.tex) return false;
    glm::vec4 b = ui_bounds(u);
    *col = ui_display_color(u);
    return b.x <= -ov.ar * 0.5f && b.y <= -0.5f && b.z >= ov.ar * 0.5f && b.w >= 0.5f;
}

// Whether an element would colour any pixel at all.
bool shows_anything(Ui u) {
    const UiData& d = ui_data(u);
    if (d.kind == UiKind::node) return false;
    if (d.kind == UiKind::text) return !d.text.empty() && d.color.w > 0.0f;
    glm::vec4 b = ui_bounds(u);
    if (shows({b.x, b.y}, {b.z, b.w}, ui_display_color(u))) return true;
    return d.kind == UiKind::field || (d.kind == UiKind::button && !d.text.empty() && d.text_color.w > 0.0f);
}

}  // namespace

OverlayBack gl_overlay_begin() {
    OverlayBack back;
    ov.ar = ui_aspect();
    ov.order = ui_draw_order();
    ov.first = 0;
    ov.backdrop = -1;
    // An opaque screen-filling quad hides everything behind it, the 3D view included.
    for (size_t i = ov.order.size(); i-- > 0;) {
        glm::vec4 col;
        if (full_screen_fill(ov.order[i], &col) && col.w >= 1.0f) {
            back.cover = true;
            back.color = glm::vec3(col);
            ov.first = i + 1;
            return back;
        }
    }
    // A translucent one at the very back is one colour wherever nothing is drawn under it.
    for (size_t i = 0; i < ov.order.size(); ++i) {
        if (!shows_anything(ov.order[i])) continue;
        glm::vec4 col;
        if (full_screen_fill(ov.order[i], &col)) {
            back.backdrop = true;
            back.color = glm::vec3(col);
            back.alpha = col.w;
            ov.backdrop = int(i);
        }
        break;
    }
    return back;
}

bool gl_overlay_init() {
    ov.program = gl_build_program(OVERLAY_VS, OVERLAY_FS);
    if (!ov.program) return false;
    ov.u_proj = glGetUniformLocation(ov.program, "u_proj");
    ov.u_tex = glGetUniformLocation(ov.program, "u_tex");
    glGenVertexArrays(1, &ov.vao);
    glGenBuffers(1, &ov.vbo);
    glBindVertexArray(ov.vao);
    glBindBuffer(GL_ARRAY_BUFFER, ov.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, col)));
    glBindVertexArray(0);
    return true;
}

void gl_overlay_release() {
    reset_atlas();
    if (ov.vbo) glDeleteBuffers(1, &ov.vbo);
    if (ov.vao) glDeleteVertexArrays(1, &ov.vao);
    if (ov.program) glDeleteProgram(ov.program);
    ov = OverlayGl{};
}

void gl_overlay_draw(int fb_w, int fb_h, DrawStats& stats, bool backdrop_drawn) {
    if (fb_w <= 0 || fb_h <= 0) return;
    if (int(ov.pages.size()) > ATLAS_MAX_PAGES) reset_atlas();
    if (ov.pages.empty()) add_page();
    ov.fb_w = float(fb_w);
    ov.fb_h = float(fb_h);
    ov.verts.clear();
    ov.batches.clear();
    for (size_t i = ov.first; i < ov.order.size(); ++i)
        if (!(backdrop_drawn && int(i) == ov.backdrop)) draw_element(ov.order[i]);
    draw_tooltip();
    if (ov.verts.empty()) return;

    glViewport(0, 0, fb_w, fb_h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ov.program);
    glm::mat4 proj = glm::ortho(-ov.ar * 0.5f, ov.ar * 0.5f, -0.5f, 0.5f, -1.0f, 1.0f);
    glUniformMatrix4fv(ov.u_proj, 1, GL_FALSE, glm::value_ptr(proj));
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(ov.u_tex, 0);
    glBindVertexArray(ov.vao);
    glBindBuffer(GL_ARRAY_BUFFER, ov.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ov.verts.size() * sizeof(Vertex)), ov.verts.data(), GL_STREAM_DRAW);
    for (const Batch& b : ov.batches) {
        glBindTexture(GL_TEXTURE_2D, b.tex);
        glDrawArrays(GL_TRIANGLES, b.first, b.count);
        ++stats.overlay_calls;
    }
    stats.overlay_quads += int(ov.verts.size() / 6);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
}

}  // namespace engine
