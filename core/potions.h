#pragma once
// Potion colours and effects; which colour has which effect is drawn anew for every run.
#include <string>
#include <vector>

#include "core/run.h"

namespace mv {

inline const std::vector<std::string> POTION_COLORS = {"rot2", "blau2", "gruen", "violett", "gelb", "tuerkis"};
inline const std::vector<std::string> POTION_FX = {"heilung", "mana", "gift", "staerke", "eile", "schleier"};

}  // namespace mv
