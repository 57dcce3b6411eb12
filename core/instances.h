#pragma once
// Instances of carried things: a weapon is a type with a tier; shields and armour are tier-only.
#include <string>

namespace mv {

struct WeaponInst {
    std::string type;
    int tier = 1;
    bool operator==(const WeaponInst&) const = default;
};

struct TierInst {
    int tier = 1;
    bool operator==(const TierInst&) const = default;
};

}  // namespace mv
