#include "creatures/projectiles.h"

namespace mv {

Shots shots;

// The flight of shots, fires and shockwaves arrives with their own feature.
void update_projectiles(double) {}
void update_ground_fires(double) {}
void update_schockwellen(double) {}

}  // namespace mv
