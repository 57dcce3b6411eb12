#pragma once
// Shrine trials and their champions.
//
// Touching a shrine starts six phases around it: three growing waves of the depth's creatures
// alternating with three champions. The trial names its creatures by net id only, so a creature
// that dies, or a level that ends, leaves nothing dangling; every level start ends a running
// trial without reward.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "creatures/targets.h"

namespace mv {

struct Monster;

// The six phases in order: a wave of n creatures ("mobs", n) or the champion of that index.
inline constexpr std::array<std::pair<std::string_view, int>, 6> TRIAL_PHASEN{{
    {"mobs", 5}, {"champ", 0}, {"mobs", 10}, {"champ", 1}, {"mobs", 15}, {"champ", 2},
}};
inline constexpr std::array<std::string_view, 3> CHAMP_WAVES{"steinwaechter", "seuchenhexe", "flammenberserker"};
// Within this many seconds of each other both local players must touch a shrine.
constexpr double SHRINE_BOTH_WINDOW = 6.0;
constexpr double SHRINE_REACH2 = 5.5;

struct ShrineEv {
    bool active = false;
    int wave = 0;           // the phase last started, 0 .. 6
    int shrine = -1;        // index into furniture.shrines
    std::vector<int> mobs;  // net ids of the current phase's creatures still alive
    double pause = 0;       // seconds until the next phase may start
};
extern ShrineEv shrine_ev;

// The first unused shrine within reach of (x, z), or -1.
int near_shrine(double x, double z);
// The "e" prompt for a shrine in reach of (x, z), or "".
std::string shrine_prompt(double x, double z);
// A player ("P1" or "P2") touches shrine i. With the second local player in play both must touch
// it; an online guest asks the host instead.
void use_shrine(int i, const std::string& who = "P1");
void start_shrine_trial(int i);
// Every frame where the world is simulated (not on an online guest).
void update_shrine_trial(double dt);
// The level start: no trial runs.
void end_shrine_trial();

// Whom a champion fights this frame: the offset and distance to its target, a companion's net id
// (-1 for a player, named by `ref`), its speed and whether it sees the target.
struct ChampTarget {
    double dx = 0, dz = 0, dist = 0;
    PlayerRef ref = PlayerRef::none;
    int companion = -1;
    double spd = 0;
    bool los = false;
};
// One frame of a champion's own fight; whether it moved. Creatures that are no champions: false.
bool champion_fight(Monster& m, const ChampTarget& tg, double dt);

}  // namespace mv
