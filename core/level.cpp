#include "core/level.h"

namespace mv {

Level level;

const char* special_name(SpecialRoom s) {
    // Indexed by the enum's value, so the order must match SpecialRoom.
    static const char* const NAMES[] = {"schatz", "schrein", "haendler", "gefaengnis"};
    return NAMES[static_cast<int>(s)];
}

}  // namespace mv
