#pragma once
// An online guest's half of the shared world: what the server's state messages say is laid over
// this end's own copy of the level (creatures by net id, items by nid, shots as ghosts, fires,
// shockwaves, furniture by list index, markers, pick-ups, damage, the depth), and the guest's own
// state goes back about 20 times a second with the requests its rules left in the outbox.
//
// Everything from the server is checked here before any rule sees it: positions finite, numbers
// whole where they count, indices inside their lists, every list read only up to its cap.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "assets/creature_models.h"
#include "core/instances.h"
#include "engine/scene.h"
#include "net/net_common.h"

namespace mv {

// The most of each list one server message may make this end handle; the rest is ignored.
inline constexpr size_t MAX_HOST_MONSTERS = 256, MAX_HOST_ITEMS = 256, MAX_HOST_SHOTS = 64, MAX_HOST_WAVES = 16,
                        MAX_HOST_FIRES = 64, MAX_HOST_MARKS = 64, MAX_HOST_POKS = 32, MAX_HOST_DAMAGE = 32,
                        MAX_HOST_INDICES = 512;
inline constexpr int MAX_HOST_BLOW = 600;  // the largest `pd` and shockwave damage taken

// Where the host last had a mirrored creature, eased toward every frame.
struct MobTarget {
    double x = 0, z = 0, face = 0, y = 0;
};

// A shot of the partner or a creature, shown as a glowing sphere; it never hurts anyone here.
struct Ghost {
    engine::Entity e;
    double tx = 0, ty = 0, tz = 0;
};

// The partner as the server last reported it.
struct PeerTarget {
    double x = 0, z = 0, y = 0, rot = 0;
    int hp = 0;
    bool alive = true;
};

struct GuestSync {
    std::optional<PeerTarget> ptarget;
    std::optional<WeaponInst> peer_weapon;
    // The partner's body: built with `av_wsig`, eased toward `ptarget`.
    MonsterModel avatar;
    bool has_avatar = false;
    std::optional<WeaponInst> av_wsig;
    double av_walk = 0.0, av_swing_t = 9.0;
    double av_x = 0, av_y = 0, av_z = 0, av_rot = 0;
    bool warned_ver = false;  // kept for the program's life
    std::optional<int> pending_depth;
    std::set<int> mobs;                  // host net ids mirrored here
    std::map<int, MobTarget> mob_target;
    std::set<int> killed;                // mirrors this guest's blows killed that the host still lists
    std::set<int> items;                 // nids of mirrored items
    std::set<int> gfmap;                 // nids of mirrored ground fires
    std::set<int> swseen;                // host shockwaves already started here
    std::map<int, Ghost> ghosts;
    double prev_sw = 1.0;
    bool atk_pending = false;
    int shot_nid = 0;  // the own shots' numbers on the wire
};
extern GuestSync guest_sync;

// One `s` message from the server, applied in the order the two ends agree on.
void guest_receive(const Json& msg);
// The frame's part before the messages: the swing is noticed; a pending level change is taken,
// and then true is returned (the frame does nothing else).
bool guest_frame_begin();
// The frame's part after the messages: creatures, the partner, ghosts, and the state message
// when it is due.
void guest_frame_end(double dt);
// The guest's own state message as it goes out now; empties the outbox and the marker requests.
Json guest_report();
// A level began: mirrors are forgotten and this end's own creatures and items go.
void guest_level_started();
// The run ended or a new one begins: everything but the version warning is forgotten.
void guest_reset();

// A ground item's variant as the wire gives it (see item_value_json); nullopt when unreadable.
std::optional<ItemValue> item_value_from_json(const Json& v);

}  // namespace mv
