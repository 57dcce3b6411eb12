#pragma once
// The creature catalogue: one entry per kind, keyed by its German key, and the pools that say
// which kinds a depth spawns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Fire-bolt throwers: stay between `near` and `far` units, throw every `cd` seconds.
struct RangedDef {
    double near = 0, far = 0, cd = 0;
    int dmg = 0;  // before the depth bonus; never rescaled
    double spd = 0;
};

// The shaman: keeps its distance and strengthens allies every `cd` seconds.
struct SupportDef {
    double near = 0, far = 0, cd = 0;
};

enum class Champ : uint8_t { stampf, hexe, berserker };

// Columns: display name, base hit points, melee damage, walking speed (units/s), experience,
// body height, notice radius (units; 999 notices at once), melee reach, attack cooldown (s),
// blood colour; then the optional behaviours, absent or false where off.
struct MonDef {
    std::string key;
    std::string name;
    int hp = 0;
    int dmg = 0;
    double spd = 0;
    int xp = 0;
    double h = 0;
    int aggro = 0;
    double atkR = 0;
    double cd = 0;
    std::string blood;
    bool harass = false;
    bool small = false;
    bool feige = false;
    std::optional<double> fly;
    bool split = false;
    bool bone = false;
    std::string wdrop;
    bool stur = false;
    bool wut = false;
    std::optional<RangedDef> ranged;
    bool heavy = false;
    int regen = 0;
    std::optional<SupportDef> support;
    bool always = false;
    bool boss = false;
    std::optional<Champ> champ;
    bool friendly = false;
    bool jaeger = false;
};

// Every kind, with the load-time rescaling of notice radius, damage and reach already applied.
// The entries never move, so records may keep a pointer to theirs.
extern const std::vector<MonDef> MON;
// The entry of a key, or null for a key the catalogue does not know.
const MonDef* mon_def(std::string_view key);
// The catalogue as written, before the rescaling (its values are what the rescaling starts from).
std::vector<MonDef> mon_base_table();
// The rescaling pass itself: every kind but the dummy and the companion notices from further,
// hits harder and reaches a little further.
void rescale_catalogue(std::vector<MonDef>& table);

// The kinds a level at depth d spawns; a repeated key is drawn twice as often.
const std::vector<std::string>& biome_monsters(int d);
// The chance of a stalker level, hunter_chance, lives with the level generator that draws it.

}  // namespace mv
