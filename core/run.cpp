#include "core/run.h"

namespace mv {

Run run;

// Unsigned arithmetic wraps, so a negative online seed gives the same stream on every platform.
uint64_t level_seed(uint64_t run_seed, int depth) { return run_seed * 1000 + static_cast<uint64_t>(depth); }

}  // namespace mv
