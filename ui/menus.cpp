/*
 * Turns a player's position into a talk or a trade, and shuts panels whose user is no longer
 * active. talk_or_trade and people_prompt share the same two reach tests and try the trader first,
 * so with both in reach the shop wins. The open panels keep their own state in shop_panel,
 * dialog_panel and the inventory screen; check_panels reads it together with the players' activity
 * and deals with each panel separately.
 */
#include "ui/menus.h"

#include "base/util.h"
#include "core/furniture.h"
#include "core/player.h"
#include "creatures/companions.h"
#include "creatures/monsters.h"
#include "ui/inventory.h"

namespace mv {

namespace {

constexpr double TRADER_REACH2 = 7.0;
constexpr double COMPANION_REACH2 = 6.0;

bool trader_near(double x, double z) {
    return furniture.trader && dist2(x, z, furniture.trader->x, furniture.trader->z) < TRADER_REACH2;
}

// The first living companion or prisoner in reach.
Monster* companion_near(double x, double z) {
    for (int id : creatures.companions) {
        Monster* c = find_monster(id);
        if (c && c->dying <= 0 && c->hp > 0 && dist2(x, z, c->x, c->z) < COMPANION_REACH2) return c;
    }
    return nullptr;
}

}  // namespace

bool p1_in_menu() { return inventory_open() || shop_open_for("P1") || dialog_open_for("P1"); }
bool inventory_open() { return inv_open(); }
void toggle_inventory() { toggle_inv(); }
void close_inventory() { toggle_inv(false); }

bool talk_or_trade(const std::string& user, double x, double z) {
    if (trader_near(x, z)) {
        open_shop(user);
        return true;
    }
    Monster* c = companion_near(x, z);
    if (!c) return false;
    if (c->joined) talk_companion(*c);
    else open_dialog(*c, user);
    return true;
}

std::string people_prompt(double x, double z) {
    // An open shop only suppresses this line: the search goes on, so a companion in reach can
    // still be offered unless a dialogue is open.
    if (!shop_panel.shop_open && trader_near(x, z)) return "[E]  Mit dem H\u00e4ndler handeln";
    if (dialog_panel.dialog_open) return "";
    if (const Monster* c = companion_near(x, z))
        return std::string("[E]  Mit ") + (c->joined ? "deinem Gef\u00e4hrten" : "dem Gefangenen") + " reden";
    return "";
}

void check_panels() {
    if (!run_exists()) {
        close_panels();
        return;
    }
    const bool p1_on = p1_active();
    if (!p1_on && inv_open()) {
        // Outside play the toggle does nothing, and the panel must still go.
        toggle_inv(false);
        if (inv_open()) reset_inv_screen();
    }
    // A user other than "P2" is judged by the first player's state.
    const bool shop_user_on = shop_panel.shop_user == "P2" ? p2_active() : p1_on;
    if (shop_panel.shop_open && !shop_user_on) close_shop();
    check_dialog(dialog_panel.dlg_user == "P2" ? p2_active() : p1_on);
}

void close_panels() {
    close_shop();
    close_dialog();
}

}  // namespace mv
