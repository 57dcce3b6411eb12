#pragma once
// What the room believes of one player's shots. A client lists its flying shots in every report;
// the room believes a shot only when it first shows up at its shooter, in sight, of a kind the
// shooter can shoot, and from then on keeps to a straight flight through open floor no faster and
// no longer than the fastest shot flies. A hit far from the player's body needs such a shot beside
// the creature, and each shot lands one hit and lights at most one fire: a made-up shot list buys
// nothing a real bow or spell would not.
#include <map>
#include <string>
#include <vector>

#include "core/level.h"
#include "net/client_report.h"

namespace mv {

struct BelievedShot {
    std::string kind;
    double x0 = 0, z0 = 0;  // where it was first seen
    double x = 0, y = 0, z = 0;
    double born = 0, seen = 0;  // on the room's clock
    bool listed = true;         // in the player's latest list
    bool from_bow = false;      // its shooter held a bow: it may be a fire arrow
    bool hit_used = false, fire_used = false;
};

struct ShotBelief {
    std::map<int, BelievedShot> shots;
    int last_nid = -1;  // ids only grow: a shot once refused or gone never comes back
    double window_t0 = 0.0;
    int window_n = 0;  // shots believed in the current second
};

// Takes a report's shot list at `now`, the shooter standing at `from`. `bow_ready`: it has held a
// bow lately, so arrows are possible.
void believe_shots(ShotBelief& b, const std::vector<ShotReport>& listed, Pos from, bool bow_ready, double now);

// A believed shot that may have hit the creature at (x, z), used up by the hit; false when none.
bool spend_shot_for_hit(ShotBelief& b, double x, double z, double now);
// A believed fire arrow (a fire shot from a bow: spells light no fires) that may have come down at
// (x, z), used up by the fire; false when none.
bool spend_shot_for_fire(ShotBelief& b, double x, double z, double now);

// The believed shots still flying as the player listed them last, for the partner's picture.
std::vector<std::pair<int, const BelievedShot*>> flying_shots(const ShotBelief& b, double now);

}  // namespace mv
