/*
 * Turns item keys into the German names and descriptions that players read. The table is built
 * once at start-up, and every later call only reads it. A key starting with "utrank_" is resolved
 * by colour first, and its text depends on what the first player's record has identified. Other
 * keys are looked up in the table. item_label serves ground items, whose weapon, tier or colour
 * sits in a separate value, and passes on to item_name whatever it does not name itself.
 */
#include "items/catalogue.h"

#include <map>

#include "core/player.h"
#include "core/potions.h"
#include "items/weapons.h"

namespace mv {

namespace {

// Must stay above ITEMS: build_items copies this text while ITEMS is initialised, and objects in
// one file are initialised in the order they are written.
const std::string UNKNOWN_DESC = "Wirkung unbekannt \u2026 Mut zum Schluck?";

std::vector<ItemDef> build_items() {
    std::vector<ItemDef> items = {
        {"brot", "Brot", "+30 S\u00e4ttigung", ""},
        {"kaese", "K\u00e4se", "+50 S\u00e4ttigung", ""},
        {"apfel", "Apfel", "+15 S\u00e4ttigung, +2 LP", ""},
        {"fleisch", "Braten", "+60 S\u00e4ttigung \u2014 ein Festmahl", ""},
        {"kopf", "Monsterkopf", "+25 S\u00e4ttigung \u2026 roh. 30% Risiko, dass dir schlecht wird", ""},
        {"htrank", "Heiltrank", "+25 Lebenspunkte", ""},
        {"mtrank", "Manatrank", "+20 Mana", ""},
        {"pfeil", "Pfeil", "Munition f\u00fcr den Bogen", ""},
        {"feuerpfeil", "Feuerpfeil", "Munition \u2014 z\u00fcndet Getroffene an [R wechseln]", ""},
        {"giftpfeil", "Giftpfeil", "Munition \u2014 vergiftet Getroffene [R wechseln]", ""},
        {"nova", "Flammen-Nova", "Schriftrolle: verbrennt ALLES in der N\u00e4he [4]", ""},
    };
    // FARBE_NAME.at throws on a colour without a name, so an addition to POTION_COLORS needs its
    // entry there too.
    for (const std::string& c : POTION_COLORS)
        items.push_back({"utrank_" + c, "Trank (" + FARBE_NAME.at(c) + ")", UNKNOWN_DESC, ""});
    // The icon follows from the key, which is why the rows above leave their last field empty.
    for (ItemDef& d : items) d.icon = d.key;
    return items;
}

struct PotionFx {
    const char* name;
    const char* desc;
};
const std::map<std::string, PotionFx> POT_FX = {
    {"heilung", {"Heiltrank", "+25 LP"}},
    {"mana", {"Manatrank", "+20 MP"}},
    {"gift", {"GIFT-Trank", "GIFT \u2014 vergiftet dich!"}},
    {"staerke", {"St\u00e4rketrank", "+5 Schaden f\u00fcr 30 s"}},
    {"eile", {"Eiletrank", "+30% Tempo f\u00fcr 20 s"}},
    {"schleier", {"Schleiertrank", "Dichter Nebel f\u00fcr 12 s"}},
};

// The colour of an unknown potion's key, or "" for any other key.
std::string potion_colour(const std::string& key) {
    const std::string prefix = "utrank_";
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The bare key "utrank" fails it because the underscore is missing.
    if (key.rfind(prefix, 0) != 0) return "";
    std::string c = key.substr(prefix.size());
    // A colour FARBE_NAME does not list counts as no potion, so callers can use at() on any
    // non-empty result without an exception.
    return FARBE_NAME.count(c) ? c : "";
}

// The effect of a colour the first player has identified, or "".
std::string known_effect(const std::string& colour) {
    // The run is checked first, so P() is not called without one.
    if (!run_exists() || !P().pknown.count(colour)) return "";
    auto it = P().pmap.find(colour);
    return it == P().pmap.end() ? "" : it->second;
}

}  // namespace

const std::vector<ItemDef> ITEMS = build_items();

const ItemDef* item_def(const std::string& key) {
    for (const ItemDef& d : ITEMS)
        if (d.key == key) return &d;
    // Found entries are pointers into a constant vector, so they stay valid while the program
    // runs; null means the key has no entry.
    return nullptr;
}

std::string pot_fx_name(const std::string& fx) {
    auto it = POT_FX.find(fx);
    // An effect missing from the table is shown under its own key.
    return it == POT_FX.end() ? fx : it->second.name;
}

std::string pot_fx_desc(const std::string& fx) {
    auto it = POT_FX.find(fx);
    return it == POT_FX.end() ? UNKNOWN_DESC : it->second.desc;
}

std::string item_name(const std::string& key) {
    std::string colour = potion_colour(key);
    if (!colour.empty()) {
        std::string fx = known_effect(colour);
        if (!fx.empty()) return pot_fx_name(fx) + " (" + FARBE_NAME.at(colour) + ")";
        return "Trank (" + FARBE_NAME.at(colour) + ")";
    }
    const ItemDef* d = item_def(key);
    // A key without an entry is returned as it came, so callers always have something to show.
    return d ? d->name : key;
}

std::string item_desc(const std::string& key) {
    std::string colour = potion_colour(key);
    if (!colour.empty()) {
        std::string fx = known_effect(colour);
        return fx.empty() ? UNKNOWN_DESC : pot_fx_desc(fx);
    }
    const ItemDef* d = item_def(key);
    return d ? d->desc : "";
}

std::string item_label(const std::string& key, const ItemValue& w) {
    if (key == "gold") return "Gold";
    if (key == "waffe") {
        // With no weapon in the value the code falls through to item_name, which has no entry for
        // "waffe" and returns the key.
        if (const WeaponInst* wi = std::get_if<WeaponInst>(&w)) return wname(*wi);
    }
    if (key == "utrank") {
        if (const std::string* c = std::get_if<std::string>(&w)) return item_name("utrank_" + *c);
    }
    static const std::map<std::string, std::string> ARMOUR = {
        {"helm", "Helm"}, {"brust", "Brustpanzer"}, {"schild", "Schild"}};
    if (auto it = ARMOUR.find(key); it != ARMOUR.end()) {
        const TierInst* t = std::get_if<TierInst>(&w);
        // A piece without a tier value is labelled as tier 2, the same fallback number grant_item
        // uses.
        return it->second + " (" + tier_part(t ? t->tier : 2) + ")";
    }
    return item_name(key);
}

}  // namespace mv
