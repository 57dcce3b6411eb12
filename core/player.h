#pragma once
// The player classes, the first player's record and the first-person rig around it.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "core/instances.h"
#include "engine/scene.h"

namespace mv {

struct ClassDef {
    std::string key;
    std::string name;
    int hp, mp, mbonus;
    double speed;
    int gold;
    WeaponInst start;
    int fire;
    double mpreg;
    double goldmult;
    std::vector<std::string> desc;
};
// In card order: krieger, schurke, magier.
extern const std::vector<ClassDef> CLASSES;
const ClassDef& class_def(const std::string& key);  // unknown keys give the first class

struct Armor {
    std::optional<TierInst> helm;
    std::optional<TierInst> brust;
};

struct Player {
    const ClassDef* cls = nullptr;
    std::string clskey;
    double x = 0.0, z = 0.0;
    bool alive = true;
    int hp = 0, maxhp = 0;
    int mp = 0, maxmp = 0;
    int hunger = 100;
    int level = 1, xp = 0;
    int gold = 0;
    std::vector<WeaponInst> weapons;
    int wi = 0;
    std::optional<TierInst> shield;
    Armor armor;
    std::optional<int> companion_hp;
    std::vector<std::pair<std::string, int>> inv;  // item key -> count, in the order first gained
    std::array<std::string, 5> hotbar;             // "" is an empty slot
    double poison_t = 0, burn_t = 0, ptick = 0, btick = 0;
    std::map<std::string, std::string> pmap;       // potion colour -> effect
    std::set<std::string> pknown;
    double str_t = 0, haste_t = 0, blind_t = 0;
    std::string arrow_type = "pfeil";
    double hunger_t = 0, regen_t = 0, mp_t = 0, starve_t = 0;
    std::optional<int> depth;  // a second player left on another level; none: the current one
};

Player new_player(const std::string& cls_key);

// Counts in the player's items; a key never gained counts 0.
int inv_count(const Player& p, const std::string& key);
// Uses up n of an item (the key stays, at 0, until dropped); false when there are too few.
bool inv_take(Player& p, const std::string& key, int n = 1);

// What a player does in one frame, whoever drives it: keyboard and mouse, the gamepad or the
// network fill it, the rules read it. Movement and look hold for the frame; the presses are
// one-frame events, cleared when the frame has used them.
struct PlayerInput {
    double fwd = 0.0, side = 0.0;      // -1 .. 1: forward and right; a stick's tilt walks slower
    bool sprint = false;
    double look_yaw = 0.0, look_pitch = 0.0;  // degrees to turn this frame
    bool jump = false;
    bool attack = false, attack_release = false;  // melee swing or bow draw; the draw's release
    bool block = false, block_release = false;
    bool cast = false;                 // the fire spell
    bool interact = false;             // "e"
    bool cycle_weapon = false, cycle_arrow = false;
    bool marker = false;               // a map marker where the player stands
    int hotbar = -1;                   // a hotbar slot 0..4 to use, or -1
};
void clear_presses(PlayerInput& in);

// A seat's weapon hand and shield: the swing, the bow, the spells' cool-downs and the raised
// shield. Times are world seconds (`run.world_t`), never the wall clock.
struct AttackState {
    double attack_t = 0.0;        // cooldown before the next swing, shot or bolt
    double swing_t = 1.0;         // swing progress 0..1, 1 at rest
    double strike_t = -1.0;       // until the pending swing's hit; below 0: none
    bool swing_over = false;      // the current swing comes from above
    int swing_side = 1;           // side of a sideways swing, flips every swing
    double player_swing_t = 0.0;  // creatures may dodge while this runs
    double fire_t = 0.0;          // fire-spell cooldown
    double bow_draw = -1.0;       // seconds drawn, at most 1.3; below 0: not drawing
    bool blocking = false;
    double block_t0 = 0.0;        // world time when the shield went up (the parry window)
};

// One player: the record (absent until a run gives the seat a player), what fills its input,
// its attack state and the body the rules move. Seat 0 is the first player; seat 1 the second
// local player or, on the dedicated server, the online partner. The rules take a seat and never
// ask who sits in it; keyboard and mouse, the gamepad, the network, the bot and a replay only
// fill `in`.
struct Seat {
    std::optional<Player> P;
    PlayerInput in;
    AttackState attack;
    double yaw = 0.0, pitch = 0.0;
    double walk_cycle = 0.0, step_t = 0.0;
    double p_y = 0.0, p_vy = 0.0;
    double lunge_p = 0.0, invuln = 0.0, hurt_tilt = 0.0;
    bool sprinting = false;  // sprinting and moving this frame
    // The body is moved by its own client far away (a player of an online room, on the server):
    // that client decides the rings and fires it meets, blows to it travel to it as messages, and
    // it is no local second player.
    bool remote = false;
    // The seat's body as others see it and the view models hang on: the presentation's, the
    // rules never read them.
    engine::Entity bow_string_e, bow_arrow_e;  // the held bow's movable parts, when a bow is held
    // The program's, not the run's: they outlive every run.
    struct Rig {  // the first-person rig the camera and view models hang on
        engine::Entity player_e, cam_e, weapon_root, shield_root;
        engine::Entity slash_e;  // the swing trail, off until a swing shows it
    } rig;
    struct Mouse {  // the mouse that turns this player, when it is the keyboard-and-mouse player
        bool captured = false;
        double ignore_until = 0.0;
        double reapply_t = 0.0;
    } mouse;
};

// The online partner as the last state message from it reported, on the end that runs the
// creatures: they hunt it like a local player.
struct NetPeer {
    bool alive = false;
    std::optional<double> x, z;  // none: where the first player stands
    double rot = 0.0;
};

constexpr int SEATS = 2;
struct Players {
    std::array<Seat, SEATS> seat;
    NetPeer ptarget;
};
extern Players players;
inline Seat& p1 = players.seat[0];

inline Player& P() { return *p1.P; }
// The seat's index in `players.seat`.
int seat_index(const Seat& s);
// "P2" names seat 1, anything else seat 0: the names items, boxes, the shop and dialogue use.
int seat_of(const std::string& owner);
inline const char* seat_name(int seat) { return seat == 1 ? "P2" : "P1"; }
// A seat with a living player on the current level.
bool seat_active(int seat);
// "P2" names the second local player's record when there is one; anything else the first's.
Player& actor_state(const std::string& owner);
// "Spieler 1" or "Spieler 2", for messages.
std::string owner_label(const std::string& owner);
bool run_exists();
// Captures the mouse for the first player's look, or frees it for menus.
void set_mouse_locked(bool on);
bool p1_active();      // alive (not a ghost)
// The second local player joined, is alive and stands on the current level.
bool p2_active();
bool p1_airborne();

// Moves the player by (dx, dz) with wall sliding; a ghost drifts through everything.
void move_xz_p(Seat& s, double dx, double dz);
inline void move_xz_p(double dx, double dz) { move_xz_p(p1, dx, dz); }

// What moving did this frame, for the sounds and the camera.
struct PlayerMotion {
    bool jumped = false;
    bool stepped = false;  // a footstep is due
    bool landed = false;
};
// Jump, walk or sprint, gravity, the lunge and the look, from the slot's input. `blocking`
// slows the walk.
PlayerMotion move_player(Seat& s, double dt, bool blocking);

// What the upkeep of one frame did, for the sounds and screen effects it calls for.
struct Upkeep {
    bool starve_tick = false, poison_tick = false, burn_tick = false;
    bool blind_ended = false;
    std::string downed;  // the cause, when a tick brought the player down
};
// How a seat's body keeps: the second local player has a pace of its own.
struct UpkeepRules {
    double sprint_hunger;     // factor on the hunger clock while sprinting and moving
    const char* hungry_line;  // posted when hunger drops to 25
    bool starving_line;       // "Du VERHUNGERST!" with every tick at 0
    int burn_loss;            // life lost per burning tick
    int regen_above;          // hunger above which wounds close
    double regen_every;       // seconds per life point regained
    double mana_every;        // seconds per mana point; 0: the class's pace
    bool effect_lines;        // lines when potion effects wear off
};
extern const UpkeepRules UPKEEP_RULES[2];  // by seat

// Hunger, starvation, poison, burning, potion timers, regeneration and mana.
Upkeep upkeep(Player& p, double dt, bool sprint_moving, const UpkeepRules& rules = UPKEEP_RULES[0]);

}  // namespace mv
