#pragma once
// Flying shots, burning and poisonous ground, and shockwave rings. The players' own shots are
// made by their attacks and live in the same list as the creatures'.
#include <vector>

#include "engine/scene.h"

namespace mv {

struct Projectile {
    double x = 0, y = 0, z = 0;
    double vx = 0, vz = 0;
    double vy = 0;            // only the players' shots climb or fall
    int dmg = 0;
    bool own = false;         // a player's shot: hits creatures; else a creature's: hits players
    engine::Entity e;         // the camera-facing picture
    double life = 0;          // seconds of flight left
    bool feuer = false;       // sets a hit creature burning
    bool gift = false;        // poisons a hit creature
    bool bodenfeuer = false;  // leaves a ground fire where it ends
    bool brand = false;       // sets a hit player burning
    int nid = -1;             // given by online play the first time it is sent
};

struct Shots {
    std::vector<Projectile> projectiles;
};
extern Shots shots;

void update_projectiles(double dt);
void update_ground_fires(double dt);
void update_schockwellen(double dt);

}  // namespace mv
