/*
 * Holds the one global level that generation fills and others read.
 */
#include "dungeon/level.h"

namespace mv {
Level level;
}
