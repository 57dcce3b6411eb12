/*
 * Reads the engine's clock plus all seconds skipped so far.
 */
#include "core/clock.h"

#include "engine/app.h"

namespace mv {

namespace {
double skipped = 0.0;
}

double wall() { return engine::now() + skipped; }
void skip_wall(double seconds) { skipped += seconds; }

}  // namespace mv
