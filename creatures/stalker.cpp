#include "creatures/stalker.h"

namespace mv {

// The stalker arrives with its own feature.
bool update_jaeger(Monster&, double) { return false; }
void update_stalker_vignette(double) {}
void update_dark_eyes(double) {}
void raise_stalker_stage() {}
bool stalker_hidden() { return false; }
void stalker_door_scare(double, double) {}

}  // namespace mv
