/*
 * Turns panel clicks into text lines, and text lines back into calls on the inventory, hotbar,
 * shop and dialogue. post_panel_action builds the line and gives it to panel_action_sink if one is
 * set, otherwise straight to apply_panel_action. That function splits the line at white space,
 * looks the verb up in ACTIONS, checks the number of arguments and runs the entry, whose handler
 * tests the panel and the values before changing anything.
 */
#include "ui/panel_actions.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <tuple>

#include "assets/sounds.h"
#include "core/game.h"
#include "core/player.h"
#include "items/catalogue.h"
#include "items/deathbox.h"
#include "items/inventory.h"
#include "ui/dialogue.h"
#include "ui/hud.h"
#include "ui/inventory.h"
#include "ui/shop.h"

namespace mv {

namespace {

constexpr const char* PREFIX = "act ";
constexpr int HOTBAR_SLOTS = static_cast<int>(std::tuple_size_v<decltype(Player::hotbar)>);

// The whole text must be a number from 0 to below - 1: with below = 3, "2" passes while "3", "-1",
// "2x" and an empty text give nothing. An empty list makes below 0, so no index fits.
std::optional<int> whole(const std::string& text, int below) {
    int v = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v >= below) return std::nullopt;
    return v;
}

bool known_item(const std::string& key) { return item_def(key) != nullptr; }

// apply_panel_action compares args with the words it read before calling run, so handlers index a
// without testing its size.
struct Action {
    const char* verb;
    size_t args;
    bool (*run)(const std::vector<std::string>& a);  // false: the arguments did not fit the run
};

bool hotbar_changed() {
    rebuild_hotbar();
    rebuild_inv();
    return true;
}

// Inventory actions need the inventory screen open, as their clicks do.
const Action ACTIONS[] = {
    {"wield", 1, [](const auto& a) {
         auto i = whole(a[0], static_cast<int>(P().weapons.size()));
         if (!inv_open() || !i) return false;
         _equip_click(*i);
         return true;
     }},
    {"dropweapon", 1, [](const auto& a) {
         auto i = whole(a[0], static_cast<int>(P().weapons.size()));
         if (!inv_open() || !i) return false;
         _drop_weapon_click(*i);
         return true;
     }},
    {"dropbox", 0, [](const auto&) {
         if (!inv_open()) return false;
         drop_carried_box("P1");
         rebuild_inv();
         return true;
     }},
    {"hotbar", 1, [](const auto& a) {
         if (!inv_open() || !known_item(a[0])) return false;
         _item_click(a[0]);
         return true;
     }},
    {"hotbarset", 2, [](const auto& a) {
         auto slot = whole(a[1], HOTBAR_SLOTS);
         // The item must also be carried: a known key with a count of 0 would otherwise take up a
         // slot with nothing to use.
         if (!inv_open() || !slot || !known_item(a[0]) || inv_count(P(), a[0]) <= 0) return false;
         assign_hotbar(a[0], *slot);
         return hotbar_changed();
     }},
    {"hotbarswap", 2, [](const auto& a) {
         auto from = whole(a[0], HOTBAR_SLOTS), to = whole(a[1], HOTBAR_SLOTS);
         if (!inv_open() || !from || !to) return false;
         auto& bar = P().hotbar;
         std::swap(bar[static_cast<size_t>(*to)], bar[static_cast<size_t>(*from)]);
         sfx("equip");
         return hotbar_changed();
     }},
    {"hotbarclear", 1, [](const auto& a) {
         auto slot = whole(a[0], HOTBAR_SLOTS);
         if (!inv_open() || !slot) return false;
         clear_hotbar(*slot);
         return hotbar_changed();
     }},
    {"dropitem", 1, [](const auto& a) {
         if (!inv_open() || !known_item(a[0])) return false;
         drop_inventory_entry("P1", "item", a[0]);
         return hotbar_changed();
     }},
    // The price is the shop's own, never a number from the line.
    {"buy", 1, [](const auto& a) {
         if (!shop_open_for("P1")) return false;
         for (const ShopOffer& o : SHOP_OFFERS)
             if (a[0] == o.key) {
                 // True means the offer exists; what the purchase comes to is not looked at here.
                 _shop_buy(o.key, o.price);
                 return true;
             }
         return false;
     }},
    {"dialog", 1, [](const auto& a) {
         auto i = whole(a[0], static_cast<int>(dialog_panel.dlg_kinds.size()));
         if (!dialog_open_for("P1") || !i) return false;
         dialog_press(*i);
         return true;
     }},
    {"sellheads", 0, [](const auto&) {
         if (!shop_open_for("P1")) return false;
         _shop_sell_heads();
         return true;
     }},
};

}  // namespace

// Matches at position 0 only, and the prefix ends in a space, so a bare "act" is no action.
bool is_panel_action(const std::string& key) { return key.rfind(PREFIX, 0) == 0; }

std::string panel_action(const std::string& verb, const std::vector<std::string>& args) {
    std::string line = PREFIX + verb;
    // Arguments are joined by single spaces with no quoting: "act hotbarswap 0 3" carries two, and
    // one that held a space would be read back as two.
    for (const std::string& a : args) line += " " + a;
    return line;
}

void post_panel_action(const std::string& verb, const std::vector<std::string>& args) {
    const std::string line = panel_action(verb, args);
    if (panel_action_sink) panel_action_sink(line);
    else apply_panel_action(line);
}

void apply_panel_action(const std::string& key) {
    // Outside play the line is dropped without a message. The test has to come before the
    // handlers, as several of them read the player through P().
    if (!is_panel_action(key) || !run_exists() || !in_state(State::play)) return;
    std::istringstream words(key.substr(std::string(PREFIX).size()));
    std::string verb, word;
    words >> verb;
    std::vector<std::string> args;
    while (words >> word) args.push_back(word);
    for (const Action& a : ACTIONS)
        if (verb == a.verb) {
            if (args.size() != a.args || !a.run(args))
                std::fprintf(stderr, "Morvath: Aktion \u201e%s\u201c passt nicht zum Spiel und bleibt aus\n", key.c_str());
            return;
        }
    std::fprintf(stderr, "Morvath: unbekannte Aktion \u201e%s\u201c bleibt aus\n", key.c_str());
}

}  // namespace mv
