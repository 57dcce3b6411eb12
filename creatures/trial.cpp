#include "creatures/trial.h"

namespace mv {

// Trials arrive with their own feature.
void update_shrine_trial(double) {}

}  // namespace mv
