#pragma once
// Instances of carried things: a weapon is a type with a tier; shields and armour are tier-only.
// They are plain values: two with the same fields are interchangeable.
#include <string>
#include <variant>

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

// What a ground item carries besides its key: the weapon of a "waffe", the tier of a "schild",
// "helm" or "brust", the colour key of a "utrank", or nothing.
using ItemValue = std::variant<std::monostate, WeaponInst, TierInst, std::string>;

}  // namespace mv
