#include "coop/gamepad.h"

namespace mv {

Pad PAD;

// Polling arrives with local co-op; until then no pad is seen.
void pad_init() {}
void pad_update(double) {}

}  // namespace mv
