#pragma once
// Flying shots, burning and poisonous ground, and shockwave rings. The players' own shots are
// made by their attacks and live in the same list as the creatures'.
//
// None of these records names a creature: a shot knows only where it flies and what it carries,
// so the death of its shooter or the end of its level leaves nothing dangling. The lists belong
// to the level and are emptied at every level start, their pictures going with the level's root.
#include <optional>
#include <vector>

#include "core/level.h"
#include "creatures/targets.h"
#include "engine/scene.h"

namespace mv {

struct Monster;
struct RangedDef;

struct Projectile {
    double x = 0, y = 0, z = 0;
    double vx = 0, vz = 0;
    double vy = 0;            // only the players' shots climb or fall
    int dmg = 0;
    bool own = false;         // a player's shot: hits creatures; else a creature's: hits players
    int seat = -1;            // the seat that shot it, for a player's shot
    engine::Entity e;         // the camera-facing picture
    double life = 0;          // seconds of flight left
    bool feuer = false;       // sets a hit creature burning
    bool gift = false;        // poisons a hit creature
    bool bodenfeuer = false;  // leaves a ground fire where it ends
    bool brand = false;       // sets a hit player burning
    int nid = -1;             // given by online play the first time it is sent
};

struct Bubble {
    engine::Entity e;
    double bx = 0, bz = 0;  // its place on the puddle, from the centre
    double phase = 0, rate = 0;
};

// A burning patch, or with `gift` a poison puddle, that afflicts whoever stands in it.
struct GroundFire {
    double x = 0, z = 0;
    double t = 4.0;     // seconds left
    engine::Entity e;   // the root
    std::vector<engine::Entity> flames;  // fire only
    std::vector<Bubble> blobs;           // puddle only
    double tick = 0;    // until the next time it afflicts
    bool gift = false;
    double rad = 1.3;
    int nid = -1;
};

constexpr int SW_SEGS = 20;
constexpr double SW_MAXR = 11.0;

struct WaveSeg {
    engine::Entity e;
    double a = 0;  // radians around the centre
};

// A ring of rock that grows from its centre; the players jump over it.
struct Schockwelle {
    double x = 0, z = 0;
    double r = 0.6;
    engine::Entity e, glow;
    std::vector<WaveSeg> segs;
    int dmg = 0;
    bool hit1 = false, hit2 = false;  // the first and the second local player are done with it
    bool warned1 = false;
    int nid = -1;
};

struct Shots {
    std::vector<Projectile> projectiles;
    std::vector<GroundFire> ground_fires;
    std::vector<Schockwelle> schockwellen;
    // An online guest's fire arrows: where each ended, for the host to light the fire.
};
extern Shots shots;

// A ranged creature's fire bolt at `target`'s player, or without one at the nearest player.
void bolt_from(const Monster& m, const RangedDef& rngd, std::optional<PlayerRef> target = std::nullopt);
// The boss's shadow bolt.
void boss_bolt(const Monster& m, std::optional<PlayerRef> target = std::nullopt);
// The stalker's arrow.
void jaeger_arrow(const Monster& m, std::optional<PlayerRef> target = std::nullopt);
void update_projectiles(double dt);

// Only on a floor tile; false where none was made.
bool spawn_ground_fire(double x, double z, double dauer = 4.0, bool gift = false);
void update_ground_fires(double dt);

void spawn_schockwelle(double x, double z, int dmg);
void update_schockwellen(double dt);

// The level start: no shots, fires or rings left, their pictures destroyed.
void clear_world_effects();

}  // namespace mv
