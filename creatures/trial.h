#pragma once
// Shrine trials and their champions.
namespace mv {

void update_shrine_trial(double dt);

}  // namespace mv
