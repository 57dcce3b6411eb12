#pragma once
// Level geometry, light and fog.
namespace mv {

double base_fog();
void build_level();
void animate_level_lights();

}  // namespace mv
