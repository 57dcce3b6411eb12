#include "base/clock.h"

#include <chrono>

namespace mv {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point START = Clock::now();
double skipped = 0.0;
}  // namespace

double wall() { return std::chrono::duration<double>(Clock::now() - START).count() + skipped; }
void skip_wall(double seconds) { skipped += seconds; }

}  // namespace mv
