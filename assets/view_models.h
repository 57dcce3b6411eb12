#pragma once
// The first-person weapon and shield models under the camera.
namespace mv {

void build_weapon_vm();
void build_shield_vm();

}  // namespace mv
