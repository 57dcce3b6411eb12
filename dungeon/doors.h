#pragma once
// The furniture's models and what players and creatures do with it: opening and smashing doors,
// raising gates, pulling levers, opening chests. The records are core/furniture.h's.
#include <string>
#include <vector>

#include "core/furniture.h"
#include "engine/scene.h"

namespace mv {

constexpr double DOOR_SCARE_CHANCE = 0.12;

struct Doorway {
    int tx = 0, tz = 0;
    char axis = 'z';
    bool operator==(const Doorway&) const = default;
};

// Inner floor tiles that are one-tile passages between rock, row by row.
std::vector<Doorway> find_doorways();

// A new door or gate with its model; the caller appends it to its list.
Door make_door(int tx, int tz, char axis, bool is_gate = false);
// Whether the door may close: nobody stands in it.
bool door_clear(const Door& d);
// `seat` opened or closed it; `from_net`: the host's word for it on an online guest.
void toggle_door(Door& d, int seat = 0, bool from_net = false);
// A heavy creature breaks a closed door or gate.
void smash_door(Door& d);
// Opens a gate; `animate` lifts the bars over 1.2 s, else they are up at once.
void raise_gate(Door& g, bool animate);

// Appended to furniture.levers; returns its index (a reference would not survive the next one).
size_t make_lever(double x, double z, int target);
void pull_lever(Lever& lv, int seat = 0, bool from_net = false);

// Appended to furniture.chests; returns its index.
size_t make_chest(double x, double z);
void open_chest(Chest& ch, int seat = 0, bool from_net = false);

// What the first player may use from (x, z), as list indices or -1: the first unopened chest,
// the nearest standing door, the first unused lever, the first closed gate (for its hint).
int near_chest(double x, double z);
int near_door(double x, double z);
int near_lever(double x, double z);
int near_closed_gate(double x, double z);
// The prompt for the furniture in reach of (x, z): a chest, a lever when no door is near, a door,
// or the hint at a locked gate; "" for none.
std::string furniture_prompt(double x, double z);
// A seat's use key on furniture: a chest, else the nearest door, else a lever. False when none is near.
bool interact_furniture(int seat);
// The furniture's tweens, sounds and lines, as reactions to its events.
void wire_furniture_reactions();

}  // namespace mv
