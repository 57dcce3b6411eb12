#include "combat/consumables.h"

#include <algorithm>

#include "assets/sounds.h"
#include "base/random.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "core/game.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/player.h"
#include "core/potions.h"
#include "engine/render.h"
#include "items/catalogue.h"

namespace mv {

namespace {

void eat(Player& p, int satiety, int hp = 0) {
    p.hunger = std::min(100, p.hunger + satiety);
    p.hp = std::min(p.maxhp, p.hp + hp);
}

void heal(Player& p, int hp) { p.hp = std::min(p.maxhp, p.hp + hp); }
void mana(Player& p, int mp) { p.mp = std::min(p.maxmp, p.mp + mp); }

void drink_unknown(Player& p, const std::string& colour) {
    sfx("drink");
    const std::string fx = p.pmap[colour];
    if (fx == "heilung") {
        heal(p, 25);
        msg("Wohlige W\u00e4rme. +25 LP", "yellow");
    } else if (fx == "mana") {
        mana(p, 20);
        msg("Prickelnde Energie. +20 MP", "violet");
    } else if (fx == "gift") {
        player_poison(6.0);
        msg("Es brennt in der Kehle \u2014 GIFT!", "red");
    } else if (fx == "staerke") {
        p.str_t = 30;
        msg("Du f\u00fchlst dich B\u00c4RENSTARK! (+5 Schaden, 30 s)", "yellow");
    } else if (fx == "eile") {
        p.haste_t = 20;
        msg("Deine Beine werden federleicht! (+Tempo, 20 s)", "yellow");
    } else if (fx == "schleier") {
        p.blind_t = 12;
        engine::render.fog_density = static_cast<float>(base_fog() + 0.06);
        msg("Alles verschwimmt \u2026 der Nebel wird dichter!", "orange");
    }
    if (p.pknown.insert(colour).second)
        msg("Identifiziert: " + FARBE_NAME.at(colour) + " = " + pot_fx_name(fx) + "!", "yellow");
}

}  // namespace

void use_item(const std::string& key) {
    if (!run_exists()) return;
    Player& p = P();
    if (key == "pfeil" || key == "feuerpfeil" || key == "giftpfeil") {
        msg("Pfeile sind Munition f\u00fcr den Bogen \u2014 mit R die Sorte wechseln.", "orange");
        return;
    }
    if (!inv_take(p, key)) {
        msg("Davon hast du nichts mehr.", "orange");
        return;
    }
    game.hotbar_dirty = true;
    if (key == "brot") {
        eat(p, 30);
        msg("Du isst Brot. Mmm.", "yellow");
        sfx("eat");
    } else if (key == "kaese") {
        eat(p, 50);
        msg("Du isst K\u00e4se. K\u00f6stlich!", "yellow");
        sfx("eat");
    } else if (key == "apfel") {
        eat(p, 15, 2);
        msg("Knackiger Apfel. +2 LP", "yellow");
        sfx("eat");
    } else if (key == "fleisch") {
        eat(p, 60);
        msg("Saftiger Braten! +60 S\u00e4ttigung", "yellow");
        sfx("eat");
    } else if (key == "kopf") {
        eat(p, 25);
        if (rnd() < 0.3) {
            p.hp = std::max(1, p.hp - 5);
            msg("Du isst den rohen Kopf \u2026 dir wird SCHLECHT. (-5 LP)", "red");
            sfx("hurt", 0.5);
        } else {
            msg("Du isst den Monsterkopf. Knusprig. +25 S\u00e4ttigung", "yellow");
            sfx("eat");
        }
    } else if (key == "htrank") {
        heal(p, 25);
        if (p.poison_t > 0) {
            p.poison_t = 0;
            msg("Der Heiltrank neutralisiert das Gift! +25 LP", "yellow");
        } else {
            msg("Der Heiltrank wirkt. +25 LP", "yellow");
        }
        sfx("drink");
    } else if (key == "mtrank") {
        mana(p, 20);
        msg("Mana durchstr\u00f6mt dich. +20 MP", "violet");
        sfx("drink");
    } else if (key == "nova") {
        for (auto& [k, n] : p.inv)  // the scroll takes itself
            if (k == key) n += 1;
        cast_nova();
    } else if (key.rfind("utrank_", 0) == 0 && FARBE_NAME.count(key.substr(7))) {
        drink_unknown(p, key.substr(7));
    }
}

void use_hotbar_slot(int slot) {
    if (!run_exists() || slot < 0 || slot >= 5) return;
    const std::string key = P().hotbar[static_cast<size_t>(slot)];
    if (key.empty()) msg("Leerer Hotbar-Slot \u2014 belege ihn im Inventar [TAB].", "orange");
    else use_item(key);
}

}  // namespace mv
