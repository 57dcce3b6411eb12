#pragma once
// Flying shots, burning and poisonous ground, and shockwave rings.
namespace mv {

void update_projectiles(double dt);
void update_ground_fires(double dt);
void update_schockwellen(double dt);

}  // namespace mv
