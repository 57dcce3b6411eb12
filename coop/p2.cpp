#include "coop/p2.h"

namespace mv {

// The second player arrives with local co-op; until then nobody joins.
bool p2_exists() { return false; }
void update_p2(double) {}
double p2_x() { return 0.0; }
double p2_z() { return 0.0; }
void enable_coop(const char*) {}
void end_coop_wizard() {}

}  // namespace mv
