#pragma once
// The level's furniture that changes state: doors, iron gates, levers and chests, beside the
// generator's secret walls. Online play names these objects by their index in the lists below on
// both ends, so an entry is never removed during a level: a smashed door stays, marked destroyed.
// Players, creatures and the online session all act on them, so the records and the rules that
// only change state live here; their models and effects are dungeon/doors.h's.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene.h"

namespace mv {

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

// A hole in the wall that rats pour out of once a player comes near.
struct RatHole {
    double x = 0.0, z = 0.0;
    bool used = false;
    engine::Entity e;  // the picture on the wall
};

// A trial shrine; `touch` holds each player's ("P1", "P2") last touch on the clock.
struct Shrine {
    double x = 0.0, z = 0.0;
    bool used = false;
    engine::Entity orb;
    std::map<std::string, double> touch;
};

// A creature that mutters now and then while it has not noticed anyone; `m` is its net id.
struct AmbientTalker {
    int m = -1;
    double t = 0.0;  // seconds to its next mutter
};

struct Trader {
    double x = 0.0, z = 0.0;
};

struct Furniture {
    std::vector<Door> doors;
    std::vector<Door> gates;
    std::vector<Lever> levers;
    std::vector<Chest> chests;
    std::vector<RatHole> ratholes;
    std::vector<Shrine> shrines;
    std::vector<AmbientTalker> ambient_talkers;
    std::optional<Trader> trader;
};
extern Furniture furniture;

// Empties the lists (the level build does this: their models die with the level root).
void reset_furniture();
// Closed doors and gates and standing secret walls become level.blocked_tiles.
void door_blocked_refresh();
// A blow against level.secrets[i]; at 0 hit points the wall is gone and the niche open.
// Returns whether it broke.
bool hit_secret_wall(size_t i, int dmg);

}  // namespace mv
