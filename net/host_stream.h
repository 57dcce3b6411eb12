#pragma once
// What the server tells both players of the world in one state message: the lists by their
// cadence (the monsters every second message, items and fires every fifth, the furniture when
// it changed and every 40th), each list complete when it is sent.
#include <string>

#include "core/instances.h"
#include "net/net_common.h"

namespace mv {

struct StreamState {
    long tick = 0;                // sending rounds so far
    std::string world_sig;        // the furniture lists as last sent
};

// The shared part of the next message; raises `tick`. `marks` (map-marker toggles asked for
// since the last message) are taken and emptied.
Json world_part(StreamState& st, Json& marks);

// The creatures' shots in flight, as the `pr` list holds them.
Json monster_shots();

// A ground item's variant on the wire: a weapon {type, tier}, a shield or armour {tier}, a
// potion's colour, or null.
Json item_value_json(const ItemValue& v);

}  // namespace mv
