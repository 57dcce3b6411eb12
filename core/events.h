#pragma once
// What the rules did. A rule changes the world and reports what happened here, naming its objects
// by seat, net id or list index; it never plays a sound, writes the log or tells the network
// itself. Whatever should react (sound, log lines, tweens, gore, the HUD, the network outbox)
// is wired to the kinds it cares for, and the program's role decides what is wired: the
// dedicated server wires no presentation, an online guest wires its outbox.
//
// Reactions run at once, in the order they were wired, while the rule that reported is still on
// the stack; they must not change the world (a reaction that did would make the rules differ
// between a server and a window). The step's list keeps every event for tests and replays; the
// frame clears it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

enum class Ev : uint8_t {
    door_opened,     // id: door index
    door_closed,     // id: door index
    door_jammed,     // id: door index; something stands in it
    door_smashed,    // id: door index
    gate_raised,     // id: gate index
    lever_pulled,    // id: lever index
    chest_opened,    // id: chest index
    furniture_asked, // a guest asks the host: id index, text "tuer", "hebel", "truhe" or "schrein"
    creature_died,   // id: net id (the record still stands), amount: its experience, text: its
                     // name, key: its kind; x, z: the blow's direction (has_src)
    creature_hit,    // id: net id, seat: the hitter (-1: no player), amount, flag: critical; text:
                     // "magic", "npc" (a companion's or the stalker's blow), "companion" (a
                     // companion hit) or ""
    item_asked,      // a guest asks the host for an item: id nid, seat
    item_granted,    // seat, key: the item's key, amount: how many, text: the line for its player
    seat_hurt,       // seat, amount, text: source; x, z: where the blow came from (has_src)
    seat_blocked,    // seat, amount, text: source
    seat_parried,    // seat
    seat_dodged,     // seat
    seat_downed,     // seat, text: cause
    seat_level_up,   // seat, amount: the new level
    peer_hurt,       // the online partner's seat on the server: amount, text: source
    ground_fire,     // x, z: a seat's shot set the floor alight
    seat_revived,    // seat: stands up again at a level's start
    swing,           // seat: a melee swing starts
    shot,            // seat, text: "pfeil", "bolt" or "feuer"; x, z: where it leaves the hand
    refused,         // seat, text: why the seat could not (a line for its player)
    equipped,        // seat, id: weapon index
    arrow_chosen,    // seat, text: the arrow key
    strike,          // seat, amount: creatures hit; flag: a critical among them; id: 1 from above
    wall_chipped,    // seat, id: secret wall index, flag: it broke; x, z: where the blow landed
    nova,            // seat; x, z: its centre
    told,            // seat, text: a line for its player, key: the line's colour tag
    sounded,         // seat, key: a sound's name, x: its volume
    seat_poisoned,   // seat: poison starts
    seat_burning,    // seat: burning starts
    friend_warned,   // id: a friendly creature's net id, hit once by a seat
    companion_fell,  // id: the companion's net id
    companion_turned,// a companion hit twice turns on the players
    level_started,   // amount: the depth
    COUNT
};

struct Event {
    Ev kind = Ev::COUNT;
    int seat = -1;
    int id = -1;
    int amount = 0;
    std::string text = {};
    std::string key = {};
    double x = 0.0, z = 0.0;
    bool has_src = false;
    bool flag = false;
};

using Reaction = void (*)(const Event&);

struct Events {
    std::vector<Event> list;  // this frame's, in the order reported
    std::array<std::vector<Reaction>, static_cast<size_t>(Ev::COUNT)> wired;
};
extern Events events;

void report(const Event& e);
void wire(Ev kind, Reaction r);
void unwire_all();
// Events of one kind reported this frame.
int count_events(Ev kind);

}  // namespace mv
