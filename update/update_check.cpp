#include "update/update_check.h"

namespace mv {

// The update check arrives with its own feature.
bool take_update_notice() { return false; }
void check_update() {}

}  // namespace mv
