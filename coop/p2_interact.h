#pragma once
// What the second player's square button serves, and what its prompt names: a death box in reach
// outright, else the nearest of the ground items, unopened chests, doors, the trader, unused
// shrines and the living prisoners and companions, each kind within its own reach. On a tie the
// kind named earlier wins. Prompt and button read the same target, so they never disagree.
#include <optional>
#include <string>

namespace mv {

struct P2Target {
    std::string kind;  // "box", "item", "chest", "door", "trader", "shrine" or "comp"
    int index = -1;    // the box's, chest's, door's or shrine's list index, the item's nid or the creature's id
    std::string label;
};

std::optional<P2Target> p2_interact_target();
// Serves the target; false when there is none.
bool p2_interact();

}  // namespace mv
