/*
 * Tells creatures where the players are, what they can see and whom to go for, and passes damage
 * on to them. A PlayerRef stands for the first seat (none), the second seat or the networked peer;
 * player_xy and player_yaw turn it into a place and a facing, and the sight tests and both
 * choosers build on these. Choosers score the refs from active_player_refs, lowest first, and
 * remember their pick in the monster, which sways later choices. target_damage sends a hit to a
 * seat or reports it as an event for the peer.
 */
#include "creatures/targets.h"

#include <algorithm>
#include <cmath>

#include "base/util.h"
#include "core/events.h"
#include "core/grid.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"

namespace mv {

DamageRoutes damage_routes;

namespace {

// Without a run there is no player record to read, so the origin-like default position stands in.
Pos first_xy() { return run_exists() ? Pos{P().x, P().z} : Pos{}; }

double health_fraction(PlayerRef r) {
    const std::optional<Player>& p = target_is_p2(r) ? players.seat[1].P : players.seat[0].P;
    if (!p) return 1.0;
    // The floor of 1 keeps a maximum of 0 from dividing by zero; a seat without a record counts as
    // full health above.
    return static_cast<double>(p->hp) / std::max(1, p->maxhp);
}

// Without combat's rules in place the hit simply comes off the record.
bool plain_damage(Seat& s, int amount) {
    if (!s.P) return false;
    s.P->hp = std::max(0, s.P->hp - amount);
    return true;
}

// Cosine between a facing and the direction (dx, dz); a zero distance counts as 1.
double facing_cos(glm::dvec2 f, double dx, double dz) {
    double d = std::sqrt(dx * dx + dz * dz);
    if (d == 0.0) d = 1.0;
    return (f.x * dx + f.y * dz) / d;
}

}  // namespace

bool net_peer_alive() { return run.online && !run.guest && players.ptarget.alive; }

// A reference to a second player who is no longer active fails here and so resolves to the first
// one. player_xy relies on this test before it dereferences the second seat's record.
bool target_is_p2(std::optional<PlayerRef> ref) { return ref == PlayerRef::P2_PROXY && p2_active(); }

// May be empty. The order is fixed, and the choosers replace their best only on a strictly lower
// score, so ties go to the earlier entry.
std::vector<PlayerRef> active_player_refs() {
    std::vector<PlayerRef> out;
    if (p1_active()) out.push_back(PlayerRef::none);
    if (p2_active()) out.push_back(PlayerRef::P2_PROXY);
    if (net_peer_alive()) out.push_back(PlayerRef::NET_PROXY);
    return out;
}

Pos player_xy(std::optional<PlayerRef> ref) {
    if (ref == PlayerRef::NET_PROXY) {
        Pos p1 = first_xy();
        // Each coordinate falls back to the first player's on its own while the peer's is unknown.
        return {players.ptarget.x.value_or(p1.x), players.ptarget.z.value_or(p1.z)};
    }
    if (target_is_p2(ref)) return {players.seat[1].P->x, players.seat[1].P->z};
    return first_xy();
}

double player_yaw(std::optional<PlayerRef> ref) {
    if (ref == PlayerRef::NET_PROXY) return players.ptarget.rot;
    if (target_is_p2(ref)) return players.seat[1].yaw;
    return players.seat[0].yaw;
}

glm::dvec2 player_forward(std::optional<PlayerRef> ref) {
    double a = glm::radians(player_yaw(ref));
    // Yaw 0 gives (0, 1), facing +z, and yaw 90 gives (1, 0); the y component is world z.
    return {std::sin(a), std::cos(a)};
}

PlayerChoice nearest_player(double x, double z) {
    Pos p1 = first_xy();
    PlayerChoice best{p1.x, p1.z, PlayerRef::none};
    // Negative means no candidate yet. With no active players the first player's position is
    // returned.
    double best_d = -1.0;
    for (PlayerRef r : active_player_refs()) {
        Pos p = player_xy(r);
        double d = dist2(x, z, p.x, p.z);
        if (best_d < 0 || d < best_d) {
            best = {p.x, p.z, r};
            best_d = d;
        }
    }
    return best;
}

double min_player_dist2(double x, double z) {
    // With no active players this large value remains, so callers see everyone as far away.
    double best = 999999.0;
    for (PlayerRef r : active_player_refs()) {
        Pos p = player_xy(r);
        best = std::min(best, dist2(x, z, p.x, p.z));
    }
    return best;
}

bool players_can_see(double x, double z) {
    for (PlayerRef r : active_player_refs()) {
        Pos p = player_xy(r);
        if (has_los(p.x, p.z, x, z)) return true;
    }
    return false;
}

bool player_watches(std::optional<PlayerRef> ref, double x, double z, double max_dist, double cone) {
    Pos p = player_xy(ref);
    // Distance and angle are cheap and come first; the line of sight is traced only for spots that
    // pass both. cone is a cosine, so a larger value means a narrower view.
    if (dist2(p.x, p.z, x, z) >= max_dist * max_dist) return false;
    if (facing_cos(player_forward(ref), x - p.x, z - p.z) <= cone) return false;
    return has_los(p.x, p.z, x, z);
}

bool target_behind(std::optional<PlayerRef> ref, double x, double z) {
    Pos p = player_xy(ref);
    // The direction runs from the spot to the player: facing +z at the origin with the spot at (0,
    // -3), it is (0, 1) and the cosine 1, directly behind. 0.35 allows about 69 degrees to either
    // side.
    return facing_cos(player_forward(ref), p.x - x, p.z - z) > 0.35;
}

int target_pressure(PlayerRef ref) {
    int n = 0;
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        // The cheap test first: this runs for every creature of every choice, every frame.
        if (m->ai_target_ref == ref && m->aggro && m->dying <= 0 && !m->t->friendly && !m->t->jaeger) ++n;
    return n;
}

bool pref_bit(const Monster& m) { return (m.net_id & 1) != 0; }

// Multiples of the golden ratio's fraction spread neighbouring ids widely over 0 to 62: id 1 gives
// about 38.3, id 2 about 14.6.
double weave_phase(const Monster& m) { return 62.0 * floormod(m.net_id * 0.6180339887498949, 1.0); }

PlayerChoice choose_ai_player(Monster& m, bool spread) {
    std::vector<PlayerRef> refs = active_player_refs();
    if (refs.empty()) return nearest_player(m.x, m.z);
    PlayerRef best = refs[0];
    if (refs.size() > 1) {
        double best_s = 0.0;
        for (size_t i = 0; i < refs.size(); ++i) {
            PlayerRef r = refs[i];
            Pos p = player_xy(r);
            double s = dist2(m.x, m.z, p.x, p.z);
            if (spread) {
                // Scores are squared distances, so each pursuer weighs as much as 38 square units:
                // a player 4 units away with two pursuers scores 16 + 76 = 92 and loses to a free
                // one at 9 units with 81, before the smaller terms.
                s += 38.0 * target_pressure(r);
                if (m.ai_target_ref == r) s -= 18.0;
                bool first = r == PlayerRef::none;
                // Odd ids lean away from the first player and even ids toward it, which splits a
                // group that is equally far from both.
                s += (pref_bit(m) == first) ? 5.0 : -5.0;
            }
            if (i == 0 || s < best_s) {
                best = r;
                best_s = s;
            }
        }
    }
    m.ai_target_ref = best;
    Pos p = player_xy(best);
    return {p.x, p.z, best};
}

PlayerChoice choose_jaeger_target(Monster& m) {
    std::vector<PlayerRef> refs = active_player_refs();
    if (refs.empty()) return nearest_player(m.x, m.z);
    if (refs.size() == 1) {
        Pos p = player_xy(refs[0]);
        return {p.x, p.z, refs[0]};
    }
    PlayerRef best = refs[0];
    double best_s = 0.0;
    for (size_t i = 0; i < refs.size(); ++i) {
        PlayerRef r = refs[i];
        Pos p = player_xy(r);
        // At 10 units a healthy player watching it scores 35 + 42 + 34 = 111, while one at half
        // health with its back turned scores 35 + 21 - 22 = 34 and is chosen.
        double s = 0.35 * dist2(m.x, m.z, p.x, p.z) + 42.0 * health_fraction(r);
        if (player_watches(r, m.x, m.z)) s += 34.0;
        if (target_behind(r, m.x, m.z)) s -= 22.0;
        // The bonus for the current target keeps it from switching back and forth on small
        // changes.
        if (m.jt_target_ref == r) s -= 12.0;
        if (i == 0 || s < best_s) {
            best = r;
            best_s = s;
        }
    }
    m.jt_target_ref = best;
    Pos p = player_xy(best);
    return {p.x, p.z, best};
}

int seat_of_ref(std::optional<PlayerRef> ref) {
    if (ref == PlayerRef::NET_PROXY) return -1;
    return target_is_p2(ref) ? 1 : 0;
}

std::optional<PlayerRef> ref_of_seat(int seat) {
    if (seat == 1) return PlayerRef::P2_PROXY;
    // Seat 0 becomes an empty reference, which the lookups here treat as the first player.
    return std::nullopt;
}

bool target_damage(std::optional<PlayerRef> ref, int amount, const std::string& source, std::optional<Pos> src,
                   Monster* attacker) {
    int seat = seat_of_ref(ref);
    if (seat < 0) {
        // The peer's health is not touched here; true only says that the hit was reported.
        report({.kind = Ev::peer_hurt, .seat = 1, .amount = std::max(0, amount), .text = source});
        return true;
    }
    if (damage_routes.damage_seat) return damage_routes.damage_seat(seat, amount, source, src, attacker);
    return plain_damage(players.seat[static_cast<size_t>(seat)], amount);
}

}  // namespace mv
