#pragma once
// Creatures: the record of every live creature, spawning, the elite upgrade, their per-frame
// behaviour and the flow field they follow.
//
// Records live in `creatures.monsters` behind unique_ptr, so a record never moves while it
// lives, whatever is spawned after it. Whatever must name a creature beyond the current call
// (the boss, a companion, a gate's prisoner, a talker's creature) keeps its `net_id` and looks it
// up with find_monster, which reads a creature that has died or gone with its level as missing.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "assets/creature_models.h"
#include "core/level.h"
#include "creatures/catalogue.h"
#include "creatures/targets.h"
#include "engine/scene.h"

namespace mv {

// The stalker's states; any other behaves as "attack".
enum class JState : uint8_t { hide, peek, stalk, feast, scare, stare, backstab, retreat, attack };
// A bat hangs, lets go, then flies.
enum class BState : uint8_t { roost, drop, swoop };

struct Monster {
    // Only spawn_monster makes records; `key` must be in the catalogue.
    Monster(const std::string& key, double x, double z);

    std::string key;
    const MonDef* t = nullptr;  // the catalogue entry, shared
    int hp = 0, maxhp = 0;
    int dmg = 0;
    double x = 0, z = 0;
    // The model and the node lists that animation, lighting, flashes and dismemberment use.
    engine::Entity model;
    std::vector<MPart> parts;
    std::vector<Limb> legs, arms;
    LegAxis leg_axis = LegAxis::x;
    engine::Entity headg, tail, mimik_lid;  // the model's named nodes, missing where it has none
    bool aggro = false;
    double atk_t = 0;
    double wind_t = -1;
    double lunge_t = 0;
    double flash_t = 0;
    double dying = 0;
    double walk = 0;
    double face = 0;
    double tint_t = 0;
    double cast_t = 2.0;
    double sum_t = 8.0;
    double spd_mult = 1.0;
    int orbit = 1;
    double stagger_t = 0;
    double squash_t = 0;
    double rw_t = 0;
    double rwind = -1;
    double stuck_t = 0, last_x = 0, last_z = 0;
    std::optional<glm::dvec2> unstick;
    double unstick_t = 0;
    double flee_t = 0;
    bool elite = false;
    double dodge_t = 0;
    glm::dvec2 dodge_dir{0.0};
    bool token = true;
    double rushing = 0, rush_cd = 0;
    bool enraged = false;
    JState jstate = JState::hide;
    double jt = 0.5;
    double seen_t = 0, npc_t = 0, lean = 0;
    int forced_stage = 0, seen_count = 0;
    bool was_watched = false;
    glm::dvec2 peek_base{0.0}, peek_dir{0.0};  // the corner it peeks from, and the way out of it
    double peek_amt = 0;
    int hunt = 0;
    std::optional<Pos> feast_c;  // the corpse it eats
    double eat_t = 0;
    bool stare_seen = false;
    double unseen_t = 0;
    int last_hp = 0;
    bool charging = false;
    double champ_t = 0;
    double stampf_t = 0, tp_t = 0, ansturm_t = 0;
    glm::dvec2 ansturm_dir{0.0};
    double feuer_drop = 0;
    bool joined = true;
    bool sitting = false;  // a prisoner on its chair
    std::optional<Tile> cell_gate;  // the gate of an imprisoned companion, by its tile
    double burn_t = 0, btick = 0;
    double pois_t = 0, ptick2 = 0;
    double regen_t = 0;
    double sup_t = 0;
    bool mimik_ready = true;
    int warned = 0;  // a companion's friendly hits taken; the next one turns it
    std::set<std::string> asked;  // a prisoner's dialogue topics already asked
    // A bat's flight, set up on its first frame.
    bool bat_ready = false;
    BState bstate = BState::roost;
    double by = 0, bt = 0, weave = 0, dive_cd = 0, calm_t = 0, roost_x = 0, roost_z = 0;
    bool diving = false;
    // Idle wandering, made on first use: the pause left, the neighbour tile it walks to and the
    // tile it came from.
    std::optional<double> wpause;
    std::optional<Tile> wtile, wfrom;
    glm::dvec3 lit{-1.0};  // the light its colours were last tinted by; -1: tint at the next chance

    int net_id = -1;
    std::optional<PlayerRef> ai_target_ref;  // the player it chose last among two or more
    std::optional<PlayerRef> jt_target_ref;  // the stalker's last choice
};

struct Creatures {
    double flow_t = 0.0;  // seconds until the flow field is rebuilt
    std::vector<std::unique_ptr<Monster>> monsters;  // every live creature, in spawn order
    std::vector<int> companions;  // net ids of the friendly ones, in spawn order
    int boss_ref = -1;            // net id of the boss, -1 for none
    int _mob_nid = 0;             // the next net id; counts on across the levels of a run
    engine::Entity models_root;   // what models hang under: the level's root once a level began
    engine::Entity spare_root;    // their home before any level began (tools, tests)
};
extern Creatures creatures;

// The hit-point factor of the local second player is in force: from its joining to the run's end.
bool coop_balance_active();

// A creature of a catalogue kind at (x, z) with a fresh net id, appended to the lists; null
// (and no draw) for a key the catalogue does not know. Its draws come from the level stream,
// the model's first, so both ends of an online run spawn alike.
Monster* spawn_monster(const std::string& key, double x, double z);
// Doubles hit points, adds half the damage, grows and reddens the model; the dummy, the boss,
// the stalker and companions stay as they are.
void make_elite(Monster& m);

// The stalker while it hides: not in the world as far as blows go.
inline bool hidden(const Monster& m) { return m.t && m.t->jaeger && m.jstate == JState::hide; }

// The live creature with that net id, or null.
Monster* find_monster(int net_id);
Monster* boss();
// Takes a creature out of every list and destroys its model.
void remove_monster(int net_id);
// The level start: no creatures, no boss, and new models under `level_root`, so they die with
// the level. Net ids keep counting.
void begin_level_creatures(engine::Entity level_root);
// The run's end: no creatures, and net ids start again from 0.
void reset_creatures();

// One frame of every creature's behaviour (creatures/behaviour.h).
void update_monsters(double dt);
double flow_timer_step(double dt);  // counts the flow-field timer down; rebuilds at 0
// Some living creature stands within r units of (x, z).
bool living_creature_within(double x, double z, double r);

}  // namespace mv
