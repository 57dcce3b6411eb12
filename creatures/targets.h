#pragma once
// Which player a creature means, and which one it goes for.
//
// Creature logic never touches a player's record. It holds a PlayerRef and asks here where that
// player is, where it looks, whether it is in play, and routes damage through target_damage.
// A P2_PROXY whose player is not in play stands for the first player in every query.
//
// Spreading over two players: each creature leans by a fixed ±5 toward one of them, decided by
// its preference bit, which is the lowest bit of its net id. Net ids count up one per spawn, so
// the bit stays fixed for the creature's life and alternates from one creature to the next:
// any crowd splits evenly. The weaving of far creatures takes its phase from the net id in the
// same way (weave_phase), so both stay put when a record is rebuilt from the host's list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/level.h"

namespace mv {

struct Monster;

// none is the empty reference: the first player.
enum class PlayerRef : uint8_t { none, P2_PROXY, NET_PROXY };

bool net_peer_alive();  // the partner of an online run, as the host sees it
bool target_is_p2(std::optional<PlayerRef> ref);
// The seat a reference means: 0, 1 for a P2_PROXY whose player is in play, -1 for the online
// partner, whose record this end does not hold.
int seat_of_ref(std::optional<PlayerRef> ref);
std::optional<PlayerRef> ref_of_seat(int seat);
// The references in play, in the fixed order: the first player, P2_PROXY, NET_PROXY.
std::vector<PlayerRef> active_player_refs();

Pos player_xy(std::optional<PlayerRef> ref);
double player_yaw(std::optional<PlayerRef> ref);  // degrees, 0 = +z, 90 = +x
glm::dvec2 player_forward(std::optional<PlayerRef> ref);

struct PlayerChoice {
    double x = 0, z = 0;
    PlayerRef ref = PlayerRef::none;
};
// With nobody in play: the first player's position and the empty reference.
PlayerChoice nearest_player(double x, double z);
double min_player_dist2(double x, double z);  // 999999 with nobody in play
bool players_can_see(double x, double z);
bool player_watches(std::optional<PlayerRef> ref, double x, double z, double max_dist = 20.0, double cone = 0.72);
// The player has its back to the point.
bool target_behind(std::optional<PlayerRef> ref, double x, double z);
// Aggressive hostile creatures already going for that player.
int target_pressure(PlayerRef ref);

bool pref_bit(const Monster& m);
double weave_phase(const Monster& m);  // 0 .. 62

// The player an ordinary creature attacks; remembered in m.ai_target_ref.
PlayerChoice choose_ai_player(Monster& m, bool spread = true);
// The player the stalker hunts: the nearest weak one with its back turned; remembered in
// m.jt_target_ref.
PlayerChoice choose_jaeger_target(Monster& m);

// Damage to a seat is for the combat rules to decide (armour, blocking, parries, going down), and
// those live above the creatures: combat installs `damage_seat` at start-up. Until it is
// installed the hit comes plainly off the hit points (what tools and tests see). `src` is the
// attacker's position, for blocking and the hurt tilt.
using SeatDamageFn = bool (*)(int seat, int amount, const std::string& source, std::optional<Pos> src, Monster* attacker);
struct DamageRoutes {
    SeatDamageFn damage_seat = nullptr;
};
extern DamageRoutes damage_routes;

// Deals damage to the player behind `ref`; whether it counted. The online partner's share is
// reported (Ev::peer_hurt) for the session to send and always counts.
bool target_damage(std::optional<PlayerRef> ref, int amount, const std::string& source,
                   std::optional<Pos> src = std::nullopt, Monster* attacker = nullptr);

}  // namespace mv
