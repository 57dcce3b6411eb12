#pragma once
// A class's fresh player record before the potions are shuffled: the second local player takes
// it as it is (it shares the first player's potion knowledge, and joining must not draw from the
// level stream).
#include "core/player.h"

namespace mv {

Player player_record(const ClassDef& c);

}  // namespace mv
