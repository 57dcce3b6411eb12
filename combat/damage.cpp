#include "combat/damage.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "core/log.h"

namespace mv {

WeaponInst cur_w() {
    const Player& p = P();
    if (p.weapons.empty()) return {"faust", 0};
    int wi = std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1);
    return p.weapons[static_cast<size_t>(wi)];
}

const WeaponDef& cur_wdef() {
    const WeaponDef* d = weapon_def(cur_w().type);
    return d ? *d : WEAPONS.front();
}

std::string weapon_name() { return wname(cur_w()); }

int player_dmg() {
    const Player& p = P();
    int dmg = wdmg(cur_w()) + p.cls->mbonus + p.level / 2 + ri(4);
    if (p.str_t > 0) dmg += 5;
    return dmg;
}

int armor_value_for(const std::string& owner) { return armor_points(actor_state(owner)); }

int reduce_damage_for(int amount, const std::string& owner) {
    int points = armor_value_for(owner);
    if (points == 0) return amount;
    double kept = amount * (1.0 - std::min(0.6, points * 0.045));
    return std::max(1, static_cast<int>(round_even(kept)));
}

int next_xp(int lvl) { return static_cast<int>(55.0 * std::pow(static_cast<double>(lvl), 1.4)); }

void gain_xp(int n) {
    Player& p = P();
    p.xp += n;
    while (p.xp >= next_xp(p.level)) {
        p.xp -= next_xp(p.level);
        p.level += 1;
        p.maxhp += 7;
        p.maxmp += 4;
        p.hp = std::min(p.maxhp, p.hp + 12);
        msg("Stufe " + std::to_string(p.level) + "! Du f\u00fchlst dich st\u00e4rker.", "yellow");
        sfx("lvl");
    }
}

void player_poison(double dur) {
    Player& p = P();
    if (p.poison_t <= 0) {
        msg("Du bist VERGIFTET!", "red");
        sfx("drink", 0.4);
    }
    p.poison_t = std::max(p.poison_t, dur);
}

void player_burn(double dur) {
    Player& p = P();
    if (p.burn_t <= 0) {
        msg("Du BRENNST!", "orange");
        sfx("fire", 0.4);
    }
    p.burn_t = std::max(p.burn_t, dur);
}

}  // namespace mv
