/*
 * Turns an inventory key into its effect on a seat's player. A hotbar slot is first resolved to a
 * key and handed to use_item, which takes one piece from the inventory and then picks the branch
 * for that key. Food and the named potions change hunger, hit points or mana directly, while a
 * colour potion looks its effect up in the record both seats share. Text and sound leave as
 * events, so nothing is played or shown from here directly.
 */
#include "combat/consumables.h"

#include <algorithm>

#include "assets/sounds.h"
#include "base/random.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "core/events.h"
#include "core/game.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/player.h"
#include "core/potions.h"
#include "engine/render.h"
#include "items/catalogue.h"

namespace mv {

namespace {

// A line for the seat's player, and the sound that goes with it.
void tell(int seat, std::string line, const char* tag) { report({.kind = Ev::told, .seat = seat, .text = std::move(line), .key = tag}); }
// The volume travels in the event's x field, which holds a position in other kinds of event.
void sound(int seat, const char* name, double vol = 1.0) { report({.kind = Ev::sounded, .seat = seat, .key = name, .x = vol}); }

// Hunger counts upward as fullness: at 90, bread's 30 ends at 100 and the surplus is lost. Foods
// that pass no hp leave the hit points as they are.
void eat(Player& p, int satiety, int hp = 0) {
    p.hunger = std::min(100, p.hunger + satiety);
    p.hp = std::min(p.maxhp, p.hp + hp);
}

void heal(Player& p, int hp) { p.hp = std::min(p.maxhp, p.hp + hp); }
void mana(Player& p, int mp) { p.mp = std::min(p.maxmp, p.mp + mp); }

// The run's potion colours are drawn once, into the first player's record, and what either player
// learns by drinking counts for both (the item names show it alike).
Player& potion_book(Player& drinker) { return players.seat[0].P ? *players.seat[0].P : drinker; }

// Points and timers go to the drinker, but the colour's meaning is read from the shared book and
// the discovery is written back there.
void drink_unknown(int seat, Player& p, const std::string& colour) {
    sound(seat, "drink");
    Player& book = potion_book(p);
    const auto known = book.pmap.find(colour);
    const std::string fx = known == book.pmap.end() ? "" : known->second;
    if (fx == "heilung") {
        heal(p, 25);
        tell(seat, "Wohlige W\u00e4rme. +25 LP", "yellow");
    } else if (fx == "mana") {
        mana(p, 20);
        tell(seat, "Prickelnde Energie. +20 MP", "violet");
    } else if (fx == "gift") {
        player_poison(seat, 6.0);
        tell(seat, "Es brennt in der Kehle \u2014 GIFT!", "red");
    } else if (fx == "staerke") {
        // Set, not added: a second potion with 12 s left brings the timer back to 30, not to 42.
        // player_dmg grants its bonus while this is above zero.
        p.str_t = 30;
        tell(seat, "Du f\u00fchlst dich B\u00c4RENSTARK! (+5 Schaden, 30 s)", "yellow");
    } else if (fx == "eile") {
        p.haste_t = 20;
        tell(seat, "Deine Beine werden federleicht! (+Tempo, 20 s)", "yellow");
    } else if (fx == "schleier") {
        p.blind_t = 12;
        // This is the renderer's one fog setting, not a value of the seat. It is computed from
        // base_fog() each time, so repeated drinks do not pile up.
        engine::render.fog_density = static_cast<float>(base_fog() + 0.06);
        tell(seat, "Alles verschwimmt \u2026 der Nebel wird dichter!", "orange");
    }
    // The insert succeeds only the first time a colour is learned, so later drinks of it skip the
    // announcement.
    if (!fx.empty() && book.pknown.insert(colour).second)
        tell(seat, "Identifiziert: " + FARBE_NAME.at(colour) + " = " + pot_fx_name(fx) + "!", "yellow");
}

}  // namespace

void use_item(int seat, const std::string& key) {
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P) return;
    Seat& st = players.seat[static_cast<size_t>(seat)];
    Player& p = *st.P;
    // Refused before inv_take, so choosing arrows here never costs one.
    if (key == "pfeil" || key == "feuerpfeil" || key == "giftpfeil") {
        tell(seat, "Pfeile sind Munition f\u00fcr den Bogen \u2014 mit R die Sorte wechseln.", "orange");
        return;
    }
    // The piece is paid for before any effect; if none can be taken, nothing below runs.
    if (!inv_take(p, key)) {
        tell(seat, "Davon hast du nichts mehr.", "orange");
        return;
    }
    game.hotbar_dirty = true;
    if (key == "brot") {
        eat(p, 30);
        tell(seat, "Du isst Brot. Mmm.", "yellow");
        sound(seat, "eat");
    } else if (key == "kaese") {
        eat(p, 50);
        tell(seat, "Du isst K\u00e4se. K\u00f6stlich!", "yellow");
        sound(seat, "eat");
    } else if (key == "apfel") {
        eat(p, 15, 2);
        tell(seat, "Knackiger Apfel. +2 LP", "yellow");
        sound(seat, "eat");
    } else if (key == "fleisch") {
        eat(p, 60);
        tell(seat, "Saftiger Braten! +60 S\u00e4ttigung", "yellow");
        sound(seat, "eat");
    } else if (key == "kopf") {
        eat(p, 25);
        if (rnd() < 0.3) {
            // The floor of 1 means a bad head cannot kill: with 3 hit points left the player ends
            // at 1.
            p.hp = std::max(1, p.hp - 5);
            tell(seat, "Du isst den rohen Kopf \u2026 dir wird SCHLECHT. (-5 LP)", "red");
            sound(seat, "hurt", 0.5);
        } else {
            tell(seat, "Du isst den Monsterkopf. Knusprig. +25 S\u00e4ttigung", "yellow");
            sound(seat, "eat");
        }
    } else if (key == "htrank") {
        heal(p, 25);
        // Healing happens either way; the test only decides whether poison is cleared and which
        // line is shown.
        if (p.poison_t > 0) {
            p.poison_t = 0;
            tell(seat, "Der Heiltrank neutralisiert das Gift! +25 LP", "yellow");
        } else {
            tell(seat, "Der Heiltrank wirkt. +25 LP", "yellow");
        }
        sound(seat, "drink");
    } else if (key == "mtrank") {
        mana(p, 20);
        tell(seat, "Mana durchstr\u00f6mt dich. +20 MP", "violet");
        sound(seat, "drink");
    } else if (key == "nova") {
        for (auto& [k, n] : p.inv)  // the scroll takes itself
            if (k == key) n += 1;
        cast_nova(st);
    } else if (key.rfind("utrank_", 0) == 0 && FARBE_NAME.count(key.substr(7))) {
        // The prefix is seven characters long, so the rest is the colour. The branch has checked
        // it against FARBE_NAME, which the later at() lookup relies on, since at() throws for a
        // missing key.
        drink_unknown(seat, p, key.substr(7));
    }
}

void use_hotbar_slot(int seat, int slot) {
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P || slot < 0 || slot >= 5) return;
    // A copy, so the key stays valid whatever using the item does to the player's hotbar.
    const std::string key = players.seat[static_cast<size_t>(seat)].P->hotbar[static_cast<size_t>(slot)];
    if (key.empty()) tell(seat, "Leerer Hotbar-Slot \u2014 belege ihn im Inventar [TAB].", "orange");
    else use_item(seat, key);
}

}  // namespace mv
