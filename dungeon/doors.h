#pragma once
// The level's furniture that changes state: doors, iron gates, levers, chests, and the secret
// walls of the generator. Online play names these objects by their index in the lists below on
// both ends, so an entry is never removed during a level: a smashed door stays, marked destroyed.
#include <string>
#include <vector>

#include "engine/scene.h"

namespace mv {

constexpr double DOOR_SCARE_CHANCE = 0.12;

// Who waits behind a prison gate.
enum class Occupant { keiner, mensch, skelett };

// A door or a gate. axis 'z': the passage runs along z (the leaf spans x); 'x': the other way.
struct Door {
    int tx = 0, tz = 0;
    double x = 0.0, z = 0.0;  // tile centre
    char axis = 'z';
    engine::Entity piv;       // the frame
    engine::Entity holder;    // what moves: a door's hinge, a gate's bars
    bool open = false;
    bool gate = false;
    Occupant occupant = Occupant::keiner;  // prison gates
    bool destroyed = false;   // smashed; counts as open from then on
};

struct Lever {
    double x = 0.0, z = 0.0;
    bool used = false;
    engine::Entity e;
    engine::Entity stick;
    int target = -1;  // index into furniture.gates, or -1
};

struct Chest {
    double x = 0.0, z = 0.0;
    bool opened = false;
    engine::Entity e;
    engine::Entity lid;
};

struct Doorway {
    int tx = 0, tz = 0;
    char axis = 'z';
    bool operator==(const Doorway&) const = default;
};

// An online guest does not change furniture itself: it asks the host, by list index, and the
// online session sends what collects here.
struct FurnitureRequest {
    enum Kind { tuer, hebel, truhe } kind;
    int index;
    bool operator==(const FurnitureRequest&) const = default;
};

struct Furniture {
    std::vector<Door> doors;
    std::vector<Door> gates;
    std::vector<Lever> levers;
    std::vector<Chest> chests;
    std::vector<FurnitureRequest> guest_requests;
};
extern Furniture furniture;

// Empties the lists (the level build does this: their models die with the level root).
void reset_furniture();

// Inner floor tiles that are one-tile passages between rock, row by row.
std::vector<Doorway> find_doorways();
// Closed doors and gates and standing secret walls become level.blocked_tiles.
void door_blocked_refresh();

// A new door or gate with its model; the caller appends it to its list.
Door make_door(int tx, int tz, char axis, bool is_gate = false);
// Whether the door may close: nobody stands in it.
bool door_clear(const Door& d);
void toggle_door(Door& d, bool from_net = false);
// A heavy creature breaks a closed door or gate.
void smash_door(Door& d);
// Opens a gate; `animate` lifts the bars over 1.2 s, else they are up at once.
void raise_gate(Door& g, bool animate);

// Appended to furniture.levers; returns its index (a reference would not survive the next one).
size_t make_lever(double x, double z, int target);
void pull_lever(Lever& lv, bool from_net = false);

// Appended to furniture.chests; returns its index.
size_t make_chest(double x, double z);
void open_chest(Chest& ch, bool from_net = false);
// What a chest spills: 2 or 3 items around it (draws from the stream).
struct LootDrop {
    std::string key;
    double x = 0.0, z = 0.0;
};
std::vector<LootDrop> _chest_loot(const Chest& ch);

// A blow against level.secrets[i]; at 0 hit points the wall is gone and the niche open.
// Returns whether it broke.
bool hit_secret_wall(size_t i, int dmg);

// What the first player may use from (x, z), as list indices or -1: the first unopened chest,
// the nearest standing door, the first unused lever, the first closed gate (for its hint).
int near_chest(double x, double z);
int near_door(double x, double z);
int near_lever(double x, double z);
int near_closed_gate(double x, double z);
// The "e" key on furniture: a chest, else the nearest door, else a lever. False when none is near.
bool interact_furniture_p1();

}  // namespace mv
