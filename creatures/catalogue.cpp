/*
 * Builds the table of creature kinds once, during static initialisation: raw values are written
 * out as a plain list, one pass then rescales that copy, and the result becomes the constant MON.
 * Lookups scan MON by key and hand out pointers into it. The depth pools stand apart from the
 * table and name kinds only by key, so a key renamed in one place has to be renamed in the other.
 */
#include "creatures/catalogue.h"

#include <algorithm>

#include "base/util.h"

namespace mv {

std::vector<MonDef> mon_base_table() {
    std::vector<MonDef> t;
    // The returned reference points into the vector and holds only until the next add, which may
    // reallocate. That is why each block sets its extra fields before another kind is added.
    auto add = [&t](std::string key, std::string name, int hp, int dmg, double spd, int xp, double h, int aggro,
                    double atkR, double cd, std::string blood) -> MonDef& {
        MonDef d;
        d.key = std::move(key);
        d.name = std::move(name);
        d.hp = hp;
        d.dmg = dmg;
        d.spd = spd;
        d.xp = xp;
        d.h = h;
        d.aggro = aggro;
        d.atkR = atkR;
        d.cd = cd;
        d.blood = std::move(blood);
        t.push_back(std::move(d));
        return t.back();
    };
    {
        MonDef& d = add("ratte", "Riesenratte", 10, 3, 3.6, 7, 0.9, 9, 1.7, 1.1, "#a01818");
        d.harass = d.small = d.feige = true;
    }
    {
        MonDef& d = add("fledermaus", "Fledermaus", 8, 3, 5.6, 9, 0.7, 12, 1.5, 0.9, "#5a1a1a");
        d.fly = 1.8;
        d.harass = d.small = true;
    }
    add("spinne", "Höhlenspinne", 14, 5, 4.4, 12, 1.0, 10, 1.7, 1.0, "#20301a").small = true;
    add("schleim", "Schleim", 34, 6, 2.0, 24, 1.3, 9, 1.6, 1.2, "#3a8f4a").split = true;
    add("minischleim", "Mini-Schleim", 8, 3, 3.4, 6, 0.7, 12, 1.4, 1.0, "#3a8f4a").small = true;
    {
        MonDef& d = add("skelett", "Skelett", 26, 8, 2.9, 20, 2.2, 11, 1.9, 1.3, "#d8d4c4");
        d.bone = d.stur = true;
        d.wdrop = "schwert";
    }
    {
        MonDef& d = add("goblin", "Gnoll", 22, 7, 3.8, 18, 1.9, 11, 1.9, 1.1, "#a01818");
        d.wdrop = "hammer";
        d.feige = true;
    }
    {
        MonDef& d = add("ghul", "Ghul", 36, 11, 2.5, 28, 2.1, 10, 1.9, 1.4, "#5a7a20");
        d.stur = d.wut = true;
    }
    {
        MonDef& d = add("imp", "Feuer-Imp", 18, 6, 3.6, 26, 1.4, 13, 1.6, 1.3, "#7a1010");
        d.wdrop = "zauberstab";
        // Filled by position in the order near, far, cd, dmg, spd, so reordering the fields of
        // RangedDef would silently change this creature.
        d.ranged = RangedDef{5.0, 10.0, 2.4, 8, 9.0};
    }
    add("daemon", "Dämon", 55, 14, 3.9, 48, 2.5, 13, 2.0, 1.2, "#7a1010").wut = true;
    {
        MonDef& d = add("troll", "Troll", 90, 16, 2.6, 70, 2.8, 10, 2.2, 1.5, "#4a6a2a");
        d.heavy = true;
        d.regen = 2;
        d.wdrop = "hammer";
    }
    add("schamane", "Kobold-Schamane", 16, 4, 4.0, 30, 1.5, 12, 1.6, 1.4, "#a01818").support = SupportDef{5.0, 9.0, 4.0};
    add("mimik", "Mimik", 45, 12, 4.6, 55, 1.2, 999, 1.8, 1.0, "#6a3a8a").always = true;
    {
        MonDef& d = add("boss", "Vardek Mortis", 420, 16, 3.0, 0, 3.2, 999, 2.4, 1.2, "#4a1a6a");
        d.always = d.boss = d.heavy = true;
    }
    {
        MonDef& d = add("steinwaechter", "Steinwächter", 240, 18, 1.9, 120, 3.0, 999, 2.4, 1.6, "#8a8276");
        d.always = d.heavy = true;
        d.champ = Champ::stampf;
    }
    {
        MonDef& d = add("seuchenhexe", "Seuchenhexe", 150, 10, 3.6, 120, 2.0, 999, 1.8, 1.2, "#5a7a20");
        d.always = true;
        d.champ = Champ::hexe;
    }
    {
        MonDef& d = add("flammenberserker", "Flammen-Berserker", 190, 15, 4.6, 150, 2.3, 999, 2.0, 0.9, "#7a1010");
        d.always = d.wut = true;
        d.champ = Champ::berserker;
    }
    add("dummy", "Übungspuppe", 9999, 0, 0, 0, 2.0, 0, 0, 9, "#c8b060");
    add("mensch", "Gefährte", 55, 9, 5.2, 0, 2.1, 0, 2.0, 0.9, "#a01818").friendly = true;
    {
        MonDef& d = add("bandit", "Verzweifelter", 55, 9, 5.2, 25, 2.1, 999, 2.0, 0.9, "#a01818");
        d.always = true;
        d.wdrop = "schwert";
    }
    {
        MonDef& d = add("jaeger", "Der Jäger", 70, 11, 5.6, 80, 2.1, 999, 2.0, 0.8, "#a01818");
        d.jaeger = true;
        d.wdrop = "bogen";
    }
    return t;
}

// Works in place and compounds, so a table must pass through it only once. Example: ratte goes
// from aggro 9, dmg 3, atkR 1.7 to 9 * 1.7 + 3 = 18.3, stored as 18, then 3 * 1.3 = 3.9, stored as
// 4, and a reach of 2.2.
void rescale_catalogue(std::vector<MonDef>& table) {
    for (MonDef& d : table) {
        if (d.key == "dummy" || d.key == "mensch") continue;
        // Kinds that notice at once carry 999 and stay exactly that, as the limit of 900 keeps
        // them out of the formula.
        if (d.aggro < 900) d.aggro = static_cast<int>(round_even(d.aggro * 1.7 + 3));
        if (d.dmg > 0) d.dmg = static_cast<int>(round_even(d.dmg * 1.3));
        // Without the guard a kind with no reach at all would gain half a unit.
        if (d.atkR > 0) d.atkR = round_to(d.atkR + 0.5, 1);
    }
}

namespace {

std::vector<MonDef> rescaled() {
    std::vector<MonDef> t = mon_base_table();
    rescale_catalogue(t);
    return t;
}

}  // namespace

// Being a namespace-scope object, it is filled before main, but static initialisers in other
// source files may run earlier and must not rely on it.
const std::vector<MonDef> MON = rescaled();

// Compares keys one after another and returns the first match, so a duplicate key added later in
// the table would never be found.
const MonDef* mon_def(std::string_view key) {
    for (const MonDef& d : MON)
        if (d.key == key) return &d;
    return nullptr;
}

const std::vector<std::string>& biome_monsters(int d) {
    // Built on the first call and kept for the rest of the program, so the returned references
    // stay valid.
    static const std::vector<std::string> POOLS[6] = {
        {"ratte", "ratte", "fledermaus", "schleim"},
        {"ratte", "spinne", "fledermaus", "skelett", "schleim"},
        {"schleim", "spinne", "goblin", "ghul", "fledermaus", "troll", "schamane"},
        {"goblin", "skelett", "ghul", "fledermaus", "troll", "schamane"},
        {"skelett", "ghul", "daemon", "imp", "schamane"},
        {"daemon", "imp", "skelett"},
    };
    // Each test relies on the ones above it having failed. Depths of 1 and below, zero and
    // negatives included, share the first pool, 2 and 3 the second, and so on in pairs. From 10
    // downward the last pool applies without limit.
    if (d <= 1) return POOLS[0];
    if (d <= 3) return POOLS[1];
    if (d <= 5) return POOLS[2];
    if (d <= 7) return POOLS[3];
    if (d <= 9) return POOLS[4];
    return POOLS[5];
}

}  // namespace mv
