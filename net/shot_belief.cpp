#include "net/shot_belief.h"

#include <algorithm>
#include <cmath>

#include "base/util.h"
#include "core/grid.h"
#include "items/weapons.h"

namespace mv {

namespace {

// A fully drawn arrow flies 15 + 11 units a second; bolts and the fire spell are slower, unless a
// catalogue staff says otherwise.
constexpr double ARROW_TOP_SPEED = 26.0;
// Bolts and the fire spell last 2.5 s, arrows 2.2 s.
constexpr double SHOT_LIFE = 2.5;
// How much earlier than the room saw it the client may have fired: one report's interval, a frame
// and the jitter of the line.
constexpr double LATE_S = 0.35;
// A shot appears a unit ahead of the eyes and may have flown a report's interval and a frame
// before it is first listed; the rest is the rounding of positions and the shooter's own step.
constexpr double START_REACH = 1.0 + 0.1 * ARROW_TOP_SPEED + 1.0;
// A hit is reported after its shot left the list: this long it still counts.
constexpr double SHOT_MEMORY_S = 1.0;
// From a shot's last listed place to what it hit: a report's flight, the hit radius, and how far
// the creature stands elsewhere on the room's side.
constexpr double HIT_NEAR = 3.0;
constexpr double FIRE_NEAR = 2.5;
// The most shots one second may start: the quickest staff's bolts and the fire spell together
// stay below it.
constexpr int NEW_PER_S = 6;

double top_speed() {
    double v = ARROW_TOP_SPEED;
    for (const WeaponDef& w : WEAPONS)
        if (w.bolt) v = std::max(v, w.bolt->spd);
    return v;
}

bool arrow_kind(const std::string& kind) { return kind == "pfeil" || kind == "gift"; }

// Fits a straight flight from where it was first seen, within the fastest shot's speed and life.
bool flight_fits(const BelievedShot& s, double x, double z, double now) {
    const double age = now - s.born;
    if (age > SHOT_LIFE + LATE_S) return false;
    const double reach = top_speed() * (age + LATE_S) + 1.0;
    return dist2(s.x0, s.z0, x, z) <= reach * reach && has_los(s.x0, s.z0, x, z);
}

bool start_fits(Pos from, double x, double z) {
    return dist2(from.x, from.z, x, z) <= START_REACH * START_REACH && has_los(from.x, from.z, x, z);
}

bool remembered(const BelievedShot& s, double now) { return now - s.seen <= SHOT_MEMORY_S; }

template <class Usable>
BelievedShot* nearest(ShotBelief& b, double x, double z, double near, double now, Usable usable) {
    BelievedShot* best = nullptr;
    double best_d2 = near * near;
    for (auto& [nid, s] : b.shots) {
        if (!remembered(s, now) || !usable(s)) continue;
        const double d2 = dist2(s.x, s.z, x, z);
        if (d2 <= best_d2 && has_los(s.x, s.z, x, z)) {
            best = &s;
            best_d2 = d2;
        }
    }
    return best;
}

}  // namespace

void believe_shots(ShotBelief& b, const std::vector<ShotReport>& listed, Pos from, bool bow_ready, double now) {
    std::erase_if(b.shots, [now](const auto& e) { return !remembered(e.second, now) || now - e.second.born > SHOT_LIFE + 1.0; });
    for (auto& [nid, s] : b.shots) s.listed = false;
    if (now - b.window_t0 >= 1.0) {
        b.window_t0 = now;
        b.window_n = 0;
    }
    for (const ShotReport& r : listed) {
        auto it = b.shots.find(r.nid);
        if (it != b.shots.end()) {
            BelievedShot& s = it->second;
            if (!flight_fits(s, r.x, r.z, now)) {
                b.shots.erase(it);
                continue;
            }
            s.x = r.x;
            s.y = r.y;
            s.z = r.z;
            s.seen = now;
            s.listed = true;
            continue;
        }
        if (r.nid <= b.last_nid) continue;
        b.last_nid = r.nid;
        if (b.window_n >= NEW_PER_S || (arrow_kind(r.kind) && !bow_ready) || !start_fits(from, r.x, r.z)) continue;
        b.window_n += 1;
        b.shots[r.nid] = BelievedShot{.kind = r.kind, .x0 = r.x, .z0 = r.z, .x = r.x, .y = r.y, .z = r.z, .born = now, .seen = now, .from_bow = bow_ready};
    }
}

bool spend_shot_for_hit(ShotBelief& b, double x, double z, double now) {
    BelievedShot* s = nearest(b, x, z, HIT_NEAR, now, [](const BelievedShot& c) { return !c.hit_used; });
    if (!s) return false;
    s->hit_used = true;
    return true;
}

bool spend_shot_for_fire(ShotBelief& b, double x, double z, double now) {
    BelievedShot* s = nearest(b, x, z, FIRE_NEAR, now, [](const BelievedShot& c) {
        return c.kind == "feuer" && c.from_bow && !c.fire_used;
    });
    if (!s) return false;
    s->fire_used = true;
    return true;
}

std::vector<std::pair<int, const BelievedShot*>> flying_shots(const ShotBelief& b, double now) {
    std::vector<std::pair<int, const BelievedShot*>> out;
    for (const auto& [nid, s] : b.shots)
        if (s.listed && remembered(s, now)) out.emplace_back(nid, &s);
    return out;
}

}  // namespace mv
