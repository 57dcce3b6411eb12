#pragma once
// Creature models: small hierarchies of coloured unit cubes under pivots, built once per creature
// at spawn. Every box is its own entity, so lighting, the hit flash, the elite shift and
// dismemberment can recolour or throw off each one alone, while the renderer still draws all
// boxes of one texture in one instanced batch.
//
// Frame: origin on the floor between the feet (the bat: its body centre), +z forward (eyes and
// snouts face +z), y up. Pivots are plain entities at shoulders, hips and wing roots; rotating
// one swings every box under it.
//
// Building draws nothing from the random streams: the two noise textures come from the start-up
// cache (missing, the boxes stay plain), so spawning on a server that never draws still keeps
// the level stream in step with its guests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

// One box of a model. `base_c` is the unlit colour as built, which lighting and the elite shift
// start from; `glow` parts (eyes, crown, orb, flames) keep it under any light; `is_head` marks
// the one main head box.
struct MPart {
    engine::Entity e;
    glm::dvec3 base_c{1.0};
    bool glow = false;
    bool is_head = false;
};

// A joint. Spider legs also carry their rest yaw, side (-1 left, +1 right) and index (0 front
// .. 3 back), which their walk animates around.
struct Limb {
    engine::Entity e;
    double base_ry = 0.0;
    int side = 0;
    int idx = 0;
};

// How the limbs move: legs pitch in alternation, eight spider legs yaw, wings flap, or the
// body pulses.
enum class LegAxis : uint8_t { x, spider, wing, slime };
const char* leg_axis_name(LegAxis a);

struct MonsterModel {
    engine::Entity root;
    std::vector<MPart> parts;  // every box, in creation order
    std::vector<Limb> legs;    // left before right
    std::vector<Limb> arms;    // left before right; the bat's two wings
    LegAxis leg_axis = LegAxis::x;
    // Named nodes, missing where the body plan has none. `headg` holds the head box and exactly
    // the parts that belong to the head, so it flies off whole when the body is torn apart.
    engine::Entity headg, tail, mimik_lid;
};

// A box of size `size` centred at `pos` under `parent`, coloured `hex` and appended to `m.parts`.
MPart& mpart(MonsterModel& m, engine::Entity parent, glm::dvec3 size, glm::dvec3 pos, std::string_view hex,
             bool glow = false, engine::Texture tex = {});

struct HumanoidOpts {
    std::string eye;  // empty: "#101010"
    bool glow_eyes = false;
    bool ears = false;
    std::string horns;
    bool crown = false;
    std::string weapon;  // "sword", "club", "axe", "staff", "bow" or empty
    std::string body_c;  // empty: the skin
    double wide = 1.0;
    std::string snout;
    bool teeth = false;
    std::string ribs;
    std::string tail;
    std::string claws;
    std::string shoulders;
};

// Each builder makes its root under `parent` (a level's root, the bestiary's stage, a player).
MonsterModel build_humanoid(engine::Entity parent, double h, std::string_view skin, std::string_view dark,
                            const HumanoidOpts& o = {});
MonsterModel build_rat(engine::Entity parent, double h, std::string_view skin, std::string_view dark);
MonsterModel build_spider(engine::Entity parent, double h, std::string_view skin, std::string_view dark);
MonsterModel build_bat(engine::Entity parent, double h, std::string_view skin, std::string_view dark);
MonsterModel build_slime(engine::Entity parent, double h, std::string_view skin, std::string_view dark);
MonsterModel build_mimik(engine::Entity parent, double h);
MonsterModel build_wendigo(engine::Entity parent, double h);

// The model of a catalogue kind at height `h`; an unknown key gives the plain grey humanoid.
MonsterModel build_monster_model(std::string_view key, double h, engine::Entity parent);

// Lighting: every part that does not glow takes its base colour times `light`.
void tint_parts(const std::vector<MPart>& parts, glm::dvec3 light);
// The hit flash: every part, glowing or not, turns the same red.
void flash_parts(const std::vector<MPart>& parts);
// The elite shift toward red, on the base colours and on screen.
void elite_shift(std::vector<MPart>& parts);

}  // namespace mv
