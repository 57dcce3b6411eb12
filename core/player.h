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

#include "engine/scene.h"
#include "items/instances.h"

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
};

Player new_player(const std::string& cls_key);

// The first player: the record (absent before the first run) and the movement and camera values.
struct FirstPlayer {
    std::optional<Player> P;
    engine::Entity player_e, cam_e, weapon_root, shield_root;
    double yaw = 0.0, pitch = 0.0;
    double walk_cycle = 0.0, step_t = 0.0;
    double p_y = 0.0, p_vy = 0.0;
    double lunge_p = 0.0, invuln = 0.0, hurt_tilt = 0.0;
    bool mouse_captured = false;
    double mouse_ignore_until = 0.0;
    double mouse_reapply_t = 0.0;
    bool sprinting = false;  // shift held and moving this frame
};
extern FirstPlayer p1;

inline Player& P() { return *p1.P; }
bool run_exists();
bool p1_active();      // alive (not a ghost)
bool p1_airborne();

void build_player_rig();             // camera rig and view-model roots, once at start-up
void move_xz_p(double dx, double dz);
void p1_jump();
void set_mouse_locked(bool on);
glm::dvec2 mouse_look_delta();
// The first player's frame; returns false when an upkeep tick brought the player down.
bool update_player(double dt);

}  // namespace mv
