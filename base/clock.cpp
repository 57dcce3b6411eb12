#include "base/clock.h"

#include <algorithm>
#include <chrono>

namespace mv {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point START = Clock::now();
double skipped = 0.0;
bool held = false;
}  // namespace

double wall() {
    if (held) return skipped;
    return std::chrono::duration<double>(Clock::now() - START).count() + skipped;
}
void skip_wall(double seconds) { skipped += seconds; }
void hold_wall() {
    if (held) return;
    // A fixed start, so that two runs add up the same frame steps from the same value; start-up
    // takes far less, so the clock never runs backwards.
    skipped = std::max(1000.0, wall());
    held = true;
}

}  // namespace mv
