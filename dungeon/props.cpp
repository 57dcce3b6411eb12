/*
 * Assembles small scenery models from coloured boxes and parents them under the level's root
 * entity. add_prop looks a kind up in PROPS, creates an empty parent, samples the light there once
 * and passes both on as a Builder; the chosen function then adds its boxes in the parent's local
 * space, with y = 0 at the floor. The finished prop is recorded in decor. biome_props supplies the
 * kind names by depth, and make_trader builds one fixed model the same way but records it in
 * furniture. Both building functions read level_root() and light_at(), so they belong after the
 * level is built.
 */
#include "dungeon/props.h"

#include <functional>
#include <map>

#include "assets/textures.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/furniture.h"
#include "core/level.h"
#include "core/lighting.h"

namespace mv {

Decor decor;

namespace {

glm::vec3 v(double x, double y, double z) { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }

glm::dvec3 rgb(const char* hex) {
    glm::vec4 c = C(hex);
    return {c.x, c.y, c.z};
}

// A prop's boxes: tinted by the light at the prop, some with the coarse grey texture.
struct Builder {
    engine::Entity g;
    glm::dvec3 L;
    engine::Entity tinted_box(glm::vec3 pos, glm::vec3 size, const char* hex, bool grey = false) const {
        return add_box(g, pos, size, tinted(rgb(hex), L), grey ? gray_tex(true) : engine::Texture{});
    }
    // Ignores L and turns lighting off for the box, so its colour shows as written however dark
    // the spot is.
    engine::Entity glowing_box(glm::vec3 pos, glm::vec3 size, const char* hex) const {
        engine::Entity e = add_box(g, pos, size, C(hex));
        engine::set_unlit(e, true);
        return e;
    }
};

void fass(const Builder& b) {
    b.tinted_box(v(0, 0.36, 0), v(0.5, 0.72, 0.5), "#7a563a", true);
    // At 0.54 against the body's 0.5 the bands stand out 0.02 on each side, so their faces do not
    // coincide with the body's.
    for (double y : {0.14, 0.56}) b.tinted_box(v(0, y, 0), v(0.54, 0.06, 0.54), "#3a3a40");
}

void kiste(const Builder& b) {
    b.tinted_box(v(0, 0.25, 0), v(0.55, 0.5, 0.55), "#8a6a42", true);
    b.tinted_box(v(0, 0.46, 0), v(0.58, 0.07, 0.58), "#5c4626");
}

void knochen(const Builder& b) {
    for (int i = 0; i < 4; ++i) {
        // Draws go into named locals first: C++ leaves the evaluation order of call arguments
        // open, so several rr() calls inside one v() could take their numbers in a different order
        // under another compiler. The other builders keep to this too.
        double len = rr(0.2, 0.42);
        double x = rr(-0.3, 0.3);
        double z = rr(-0.3, 0.3);
        b.tinted_box(v(x, 0.05, z), v(len, 0.07, 0.09), "#d8d4c4");
    }
    double x = rr(-0.2, 0.2);
    double z = rr(-0.2, 0.2);
    b.tinted_box(v(x, 0.1, z), v(0.18, 0.16, 0.18), "#d8d4c4");
}

void knochenhaufen(const Builder& b) {
    for (int i = 0; i < 7; ++i) {
        double len = rr(0.2, 0.5);
        double x = rr(-0.45, 0.45);
        double y = rr(0.04, 0.16);
        double z = rr(-0.45, 0.45);
        b.tinted_box(v(x, y, z), v(len, 0.07, 0.1), "#d8d4c4");
    }
    double x = rr(-0.25, 0.25);
    double z = rr(-0.25, 0.25);
    b.tinted_box(v(x, 0.13, z), v(0.22, 0.2, 0.22), "#cfc9b8");
    b.tinted_box(v(0, 0.015, 0), v(0.55, 0.02, 0.9), "#4a0f0f");
}

void haengekadaver(const Builder& b) {
    const double H = WALL_H;
    // Heights count down from WALL_H so the figure hangs at any wall height: this strand, 1.0 long
    // and centred at H - 0.5, spans H - 1.0 to H. Only the last slab is measured from the floor.
    b.tinted_box(v(0, H - 0.5, 0), v(0.05, 1.0, 0.05), "#3a3028");
    for (double x : {-0.12, 0.12}) b.tinted_box(v(x, H - 1.18, 0), v(0.16, 0.5, 0.16), "#4a1c1c", true);
    b.tinted_box(v(0, H - 1.85, 0), v(0.5, 0.85, 0.4), "#5a2020", true);
    for (int i = 0; i < 3; ++i) b.tinted_box(v(0, H - 1.62 - 0.24 * i, 0.19), v(0.52, 0.05, 0.06), "#d8d4c4");
    b.tinted_box(v(0, H - 2.45, 0.05), v(0.28, 0.28, 0.28), "#3a1414");
    b.tinted_box(v(0, 0.02, 0), v(0.7, 0.02, 0.7), "#4a0f0f");
}

void pilz(const Builder& b) {
    b.tinted_box(v(0, 0.13, 0), v(0.08, 0.26, 0.08), "#c8c0a8");
    b.glowing_box(v(0, 0.3, 0), v(0.26, 0.11, 0.26), "#6ad89a");
    b.tinted_box(v(0.22, 0.08, 0.1), v(0.06, 0.16, 0.06), "#c8c0a8");
    b.glowing_box(v(0.22, 0.19, 0.1), v(0.16, 0.08, 0.16), "#4ab87a");
}

void saeule(const Builder& b) {
    // Boxes are placed by their centre, so h / 2 keeps the foot on the floor: h = 2.0 is centred
    // at 1.0 and spans 0 to 2.
    double h = rr(0.8, 2.0);
    b.tinted_box(v(0, h / 2, 0), v(0.5, h, 0.5), "#8a8a96", true);
    b.tinted_box(v(0, 0.07, 0), v(0.62, 0.15, 0.62), "#6a6a76");
    double x = rr(0.45, 0.7);
    double z = rr(-0.3, 0.3);
    b.tinted_box(v(x, 0.1, z), v(0.26, 0.2, 0.26), "#8a8a96");
}

void glut(const Builder& b) {
    b.tinted_box(v(0, 0.09, 0), v(0.42, 0.18, 0.42), "#3a2a26");
    double ex = rr(-0.1, 0.1);
    double ez = rr(-0.1, 0.1);
    b.glowing_box(v(ex, 0.2, ez), v(0.15, 0.08, 0.15), "#ff5a1a");
    double sx = rr(-0.15, 0.15);
    double sz = rr(-0.15, 0.15);
    b.glowing_box(v(sx, 0.23, sz), v(0.08, 0.06, 0.08), "#ffcc30");
}

void stein(const Builder& b) {
    double w = rr(0.35, 0.55);
    double h = rr(0.25, 0.42);
    double d = rr(0.35, 0.55);
    b.tinted_box(v(0, 0.16, 0), v(w, h, d), "#6e665e", true);
    b.glowing_box(v(0.18, 0.34, 0.1), v(0.09, 0.07, 0.09), "#ffd23a");
}

void pfuetze(const Builder& b) {
    // One draw serves both axes, which keeps the patch square. The plane sits at 0.02 so that it
    // does not coincide with the floor.
    double s = rr(0.8, 1.5);
    engine::Entity e = engine::create(engine::Model::plane, b.g);
    engine::set_pos(e, v(0, 0.02, 0));
    engine::set_scale(e, v(s, 1, s));
    engine::set_color(e, {0.08f, 0.15f, 0.12f, 0.75f});
}

// Names in biome_props must match these keys, since add_prop silently skips a name it cannot find.
// knochenhaufen and haengekadaver are in none of the depth rows and appear only when a caller
// names them.
const std::map<std::string, std::function<void(const Builder&)>, std::less<>> PROPS = {
    {"fass", fass},     {"kiste", kiste},   {"knochen", knochen}, {"knochenhaufen", knochenhaufen},
    {"haengekadaver", haengekadaver},       {"pilz", pilz},       {"saeule", saeule},
    {"glut", glut},     {"stein", stein},   {"pfuetze", pfuetze},
};

}  // namespace

// Bounds are inclusive: depth 3 uses the first row, 4 and 5 the second, 10 and deeper the last. At
// depth 5 pilz fills 2 of 5 entries, 40 percent of a uniform pick.
const std::vector<std::string>& biome_props(int d) {
    static const std::vector<std::string> BY_DEPTH[5] = {
        {"stein", "fass", "knochen", "kiste"},
        {"pilz", "pfuetze", "knochen", "fass", "pilz"},
        {"kiste", "fass", "saeule", "knochen"},
        {"saeule", "stein", "knochen", "saeule"},
        {"glut", "knochen", "glut"},
    };
    if (d <= 3) return BY_DEPTH[0];
    if (d <= 5) return BY_DEPTH[1];
    if (d <= 7) return BY_DEPTH[2];
    if (d <= 9) return BY_DEPTH[3];
    return BY_DEPTH[4];
}

void add_prop(const std::string& kind, double x, double z) {
    auto it = PROPS.find(kind);
    if (it == PROPS.end()) return;
    Builder b{engine::create(engine::Model::none, level_root()), light_at(x, 1.0, z)};
    engine::set_pos(b.g, v(x, 0, z));
    // The turn is drawn before the builder's own sizes and offsets; swapping the two would change
    // both.
    engine::set_rot(b.g, v(0, rr(0.0, 360.0), 0));
    it->second(b);
    decor.props.push_back({kind, x, z, b.g});
}

void make_trader(double x, double z) {
    glm::dvec3 L = light_at(x, 1.5, z);
    engine::Entity g = engine::create(engine::Model::none, level_root());
    engine::set_pos(g, v(x, 0, z));
    add_box(g, v(0, 0.45, 0.8), v(2.0, 0.9, 0.7), tinted({0.95, 0.95, 0.95}, L), wood_texture());
    glm::vec4 post = tinted({0.5, 0.38, 0.24}, L);
    for (double px : {-0.95, 0.95}) add_box(g, v(px, 1.2, 0.8), v(0.12, 2.4, 0.12), post);
    add_box(g, v(0, 2.42, 0.6), v(2.3, 0.1, 1.3), tinted({0.6, 0.2, 0.2}, L));
    glm::vec4 body = tinted({0.42, 0.3, 0.18}, L);
    add_box(g, v(0, 0.85, 0), v(0.62, 1.15, 0.4), body, gray_tex(true));
    add_box(g, v(0, 1.65, 0), v(0.42, 0.42, 0.42), tinted({0.85, 0.66, 0.47}, L));
    add_box(g, v(0, 1.92, 0), v(0.5, 0.18, 0.5), body);
    // The head's front face is at z = 0.21; centred at 0.22 and 0.02 deep, the eyes lie directly
    // on it.
    for (double ex : {-0.09, 0.09}) add_box(g, v(ex, 1.68, 0.22), v(0.06, 0.06, 0.02), C("#101010"));
    // Assigned, not appended: a second call would replace this position while the first stall's
    // boxes stayed.
    furniture.trader = Trader{x, z};
}

}  // namespace mv
