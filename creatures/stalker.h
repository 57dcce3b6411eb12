#pragma once
// The stalker: its hunt (hiding, peeking, staring, feasting, creeping up and striking from
// behind), the one jump scare of a level, the eyes in the dark, its lairs and the tunnel
// vignette around it. Its visibility is its model's own switch, so a mirror that copies the
// host's picture answers the same questions as the host.
#include <optional>
#include <vector>

#include "core/level.h"
#include "creatures/targets.h"
#include "engine/scene.h"

namespace mv {

struct Monster;

constexpr size_t MAX_CORPSES = 12;

// The one pair of pale eyes in the dark.
struct DarkEyes {
    engine::Entity e;  // missing while none are shown
    engine::Entity left, right;
    double t = 0;      // until the next attempt
    double life = 0;
    double x = 0, z = 0;
};

// The level's share of the stalker's world; a new level starts it afresh.
struct Horror {
    std::vector<Pos> corpses;  // the last deaths of the level, oldest first: its food
    DarkEyes eyes;
    double vignette = 0;  // the tunnel vignette's darkness before its flicker
};
extern Horror horror;

// A level starts: no corpses, no eyes, the first eyes after the level's drawn delay.
void begin_level_stalker();

// The stalker's frame; true once it has run (it never behaves like an ordinary creature).
bool update_jaeger(Monster& m, double dt);
// 2 after 70 s on the level, 1 after 30 s, else 0; never below its forced stage.
int jaeger_stage(const Monster& m);

struct PeekSpot {
    Pos base;      // inside the cover tile, 0.8 units from the edge it leans past
    Pos dir;       // unit axis vector toward the open side
};
// Squared distances lo .. hi from the target.
std::optional<PeekSpot> find_peek_spot(double lo, double hi, std::optional<PlayerRef> target);
std::optional<Pos> find_sneak_spot(std::optional<PlayerRef> target);
std::optional<Pos> find_stare_spot(std::optional<PlayerRef> target);

void jaeger_appear_fx(Monster& m, double x, double z);
void jaeger_vanish(Monster& m);
void jaeger_scream(bool loud);
// The jump scare at `pos`, or right in front of the target; whether it happened. A player who
// turned the scream volume down to nothing has asked not to be scared: nothing happens then.
bool do_jumpscare(Monster& m, bool dmg, std::optional<Pos> pos = std::nullopt,
                  std::optional<PlayerRef> target = std::nullopt);
void jaeger_shoot(Monster& m, std::optional<PlayerRef> target);

// The vignette's alpha this frame: dark near a visible stalker, fading else.
double stalker_vignette(double dt);
void spawn_dark_eyes(double wx, double wz);
void update_dark_eyes(double dt);
// Entering a lair raises the forced hunting stage of every living stalker by one, to at most 2.
void raise_stalker_stage();
// The stalker exists, lives and is hidden right now.
bool stalker_hidden();
// The jump scare behind an opened door at (x, z): no damage, a short scare state.
void stalker_door_scare(double x, double z);

}  // namespace mv
