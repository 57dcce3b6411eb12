#pragma once
// What an online end owes its peer, gathered from the rules' events between two state messages.
// A guest collects what it asks of the host (furniture, items, the hits it dealt, the fires its
// shots lit); the host collects the damage its creatures dealt to the partner it cannot hurt
// itself. The session drains these into its next message.
#include <string>
#include <utility>
#include <vector>

#include "core/level.h"

namespace mv {

// A guest's request to change a piece of furniture, by its kind and list index.
struct FurnitureRequest {
    enum Kind { tuer, hebel, truhe, schrein } kind;
    int index;
    bool operator==(const FurnitureRequest&) const = default;
};

// A blow the host's world dealt to a player whose body its own client keeps.
struct PeerDamage {
    int seat = 0;
    int amount = 0;
    std::string source;
};

struct Outbox {
    std::vector<FurnitureRequest> furniture;      // a guest's furniture requests
    std::vector<int> picks;                       // a guest's pick-ups: item nids for the host to decide
    std::vector<std::pair<int, int>> hits;        // a guest's hits: (net id, damage)
    std::vector<Pos> fires;                       // a guest's shots that set the floor alight
    std::vector<PeerDamage> peer_damage;          // the host's hits on the players it cannot hurt itself
};
extern Outbox outbox;

// Wires the outbox to the events an online guest or a host owes its peer.
void wire_guest_outbox();
void wire_host_outbox();

}  // namespace mv
