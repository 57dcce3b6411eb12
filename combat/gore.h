#pragma once
// Hit feedback that every fight uses: particle bursts and shadow puffs, floating labels, blood on
// the floor, flying body parts, camera shake, hit-stop and the crosshair's hit mark. All of it is
// visual and draws from the effects stream, with a hard cap on each kind so that mass kills
// cannot flood the scene.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

constexpr size_t MAX_PARTICLES = 140;  // bursts stop adding above this
constexpr size_t MAX_PUFF = 150;       // shadow puffs stop adding above this
constexpr size_t MAX_DEBRIS = 70;      // body parts stop adding above this (heads always fly)
constexpr int MAX_DECAL_N = 40;        // a decal is refused once decal_n is above this

struct Particle {
    engine::Entity e;
    double vx = 0, vy = 0, vz = 0;
    double life = 0;
};

struct Floater {
    engine::Entity e;
    double vy = 0;
    double life = 0;
    double ratio = 1;  // width / height of its label
};

// The most of the view's height a floating label may take: a number right in front of the
// camera would otherwise hide what was hit and spill over the HUD. A callout across a hall keeps
// the least, so it is still read.
constexpr double FLOATER_MAX_SCREEN = 0.075;
constexpr double FLOATER_MIN_SCREEN = 0.035;
constexpr double FLOATER_H = 0.55;  // world height of a label at middle distances
// The world height that keeps a label at `dist` from a camera with this vertical half-angle
// tangent between FLOATER_MIN_SCREEN and FLOATER_MAX_SCREEN of the view.
double floater_height(double dist, double tan_half_v);

struct Debris {
    engine::Entity e;
    double x = 0, y = 0, z = 0;
    double vx = 0, vy = 0, vz = 0;
    double rx = 0, rz = 0;  // spin, degrees per second about x and z
    double rest = 0.08;     // the height it lies at on the floor
    bool keep = false;      // a head: becomes a "kopf" item when it lands for good
    double life = 0;        // seconds of flight left
};

// The level's effects; everything here lives under the level root and goes with the level.
struct Gore {
    std::vector<Particle> particles;
    std::vector<Floater> floaters;
    std::vector<Debris> debris;
    int decal_n = 0;
    bool hitmark = false;         // the crosshair's hit mark shows; the HUD draws it
    int hitmark_n = 0;            // hits marked so far: which timer may end the mark
};
extern Gore gore;

// Textures made once and kept for the program: up to four splatters, one label per (text, colour).
struct GoreCache {
    std::vector<engine::Texture> splats;
    std::map<std::pair<std::string, std::string>, std::pair<engine::Texture, double>> labels;  // texture, width / height
};
extern GoreCache gore_cache;

void burst(double x, double y, double z, const std::string& hexcol, int n = 12, double spd = 5.0);
// Black-violet smoke that shows whatever the particle setting says.
void shadow_puff(double x, double y, double z, int n = 14);
void floater(double x, double y, double z, const std::string& text, const std::string& hexcol = "#ffffff");
void add_decal(double x, double z, const std::string& hexcol, double s = 1.0);
engine::Texture splat_tex();
void shake(float amp = 0.5f);
void hitstop(double dur = 0.06);
// The hit mark at the crosshair for 0.09 s.
void hitmarker();

// Ages particles and floating texts.
void update_fx(double dt);
// Flies, bounces and sinks the body parts; a head that comes to rest becomes a "kopf" item.
void update_debris(double dt);
size_t debris_count();
// Hands an entity under the level root over to fly, spin and sink.
void add_debris(engine::Entity e, glm::dvec3 pos, glm::dvec3 vel, double rx, double rz, double life, bool keep = false,
                double rest = -1.0);

}  // namespace mv
