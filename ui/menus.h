#pragma once
// In-game panels that take the first player out of the world: inventory, shop, dialogue.
#include <string>

#include "ui/dialogue.h"
#include "ui/shop.h"

namespace mv {

bool p1_in_menu();  // the inventory, or the shop or dialogue for "P1", is open
bool inventory_open();
void toggle_inventory();
void close_inventory();

// The "e" key of `user` at (x, z) reaches the trader or a companion: the shop, the talk with a
// joined companion or the dialogue with a prisoner. False when neither is in reach.
bool talk_or_trade(const std::string& user, double x, double z);
// The prompt for them, empty when neither is in reach.
std::string people_prompt(double x, double z);
// Every frame of a run: a panel whose user fell or went down closes, and so does a dialogue
// whose prisoner is gone, so no panel stays open with nobody to use or answer it.
void check_panels();
// A new run starts with every panel closed.
void close_panels();

}  // namespace mv
