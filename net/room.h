#pragma once
// The dedicated server's room: two player slots and a waiting queue in front of one world. A run
// starts when both slots are held; the slot holders' reports move their seats (slot 0 is seat 0,
// slot 1 seat 1, both remote), their events go through the rules a local player uses, and the
// world goes back to both about 20 times a second.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/client_report.h"
#include "net/host_stream.h"
#include "net/net_common.h"
#include "net/shot_belief.h"

namespace mv {

// What the room asks of the program around it: a fresh run, the step down to the next level,
// and word that the room is done with the players it had: their session ended, or everyone left
// before one began.
struct RoomHooks {
    void (*start_run)(const std::string& cls, uint64_t seed) = nullptr;
    void (*descend)() = nullptr;
    void (*done)() = nullptr;
};
extern RoomHooks room_hooks;

struct RoomSlot {
    int cid = 0;
    int slot = 0;
    std::string name, cls;
    std::optional<ClientReport> state;  // the last report, checked
    double state_t = 0.0;               // when it arrived, on the room's clock
    Json pok = Json::array();           // confirmed pick-ups waiting for this player
    Json pd = Json::array();            // damage waiting for this player
    bool atk_relay = false;             // swung since the last relay to the partner
    // The class's first weapon, every weapon picked up, and every weapon it showed in its hand
    // (no better than this depth's finds): what its blows are measured against.
    std::vector<WeaponInst> weapons;
    ShotBelief shots;                   // its projectiles, as far as they are believed
    double bow_t = -1e9;                // when it last showed a bow in its hand
    int kills = 0;                      // creatures its hits killed this run
    double budget_t0 = 0.0;             // the hit budget's current second
    int budget_used = 0;
    int fires_lit = 0;                  // ground fires its arrows lit on this level
};

struct QueuedPlayer {
    int cid = 0;
    std::string name, cls;
};

struct Track {
    double x = 0, z = 0, t = 0;
    double grace = 0;  // the distance beyond speed × time still allowed
};

// Console lines about one connection in the current window, and how many were held back.
struct LineWindow {
    double t0 = -1e9;
    int n = 0, held = 0;
};

struct SrvRoom {
    std::map<int, RoomSlot> slots;                 // by client id
    std::array<std::optional<int>, 2> byslot;      // the client id in each slot
    bool started = false;
    uint64_t seed = 0;
    Json markout = Json::array();
    std::deque<QueuedPlayer> queue;
    std::array<std::optional<Track>, 2> track;
    int session = 0;       // counts the runs begun; a timer of an ended run finds it changed
    double now = 0.0;      // the room's clock: seconds of server frames
    double send_t = 0.0;
    int depth_sent = 0;    // the depth the furniture signature belongs to
    StreamState stream;
    int connections = 0;
    std::map<int, LineWindow> line_windows;  // by client id
};
extern SrvRoom srv_room;

struct RoomLimits {
    double move_max_speed = 24.0, move_grace = 2.5, move_hard_limit = 80.0;
    size_t max_queue = 32;
};
void room_configure(const RoomLimits& limits);

// One server frame: the transport's messages, the players, the world, the exit, the stream.
void room_frame(double dt);
// The boss fell: both players are told they won and the room opens for the next pair.
void room_victory();
// Ends the run; with `notify` every slot holder gets `ended` with `why`.
void room_end_session(const std::string& why, bool notify);

// The damage ceiling of one hit from this slot's player: its own weapons, its class's spells, and
// the highest level the run's kills can have given it.
int slot_damage_cap(const RoomSlot& s);
// The most hit points this slot's player can have.
int slot_hp_cap(const RoomSlot& s);
// How fast this slot's player may move: its class sprinting in haste, with the lunge, never above
// the operator's `move_max_speed`. A slot nobody holds gets the operator's figure.
double slot_top_speed(int slot);
// The last accepted position of a slot's player after checking (x, z) reported at `now`.
std::pair<double, double> validate_move(int slot, double x, double z, double now);
// Whether a player at (px, pz) reaches and sees the thing at (ox, oz) that it asks to use.
bool can_use(double px, double pz, double ox, double oz, double range);

}  // namespace mv
