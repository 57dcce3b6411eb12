#pragma once
// The trader's shop: consumables, arrows, a random weapon and a random shield for gold, and
// monster heads bought back. One shop at a time, for the player ("P1", "P2") who opened it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/overlay.h"

namespace mv {

struct ShopOffer {
    std::string_view key, label;
    int price;
};
inline constexpr ShopOffer SHOP_OFFERS[] = {
    {"htrank", "Heiltrank", 30},    {"mtrank", "Manatrank", 25},         {"fleisch", "Braten", 20},
    {"pfeil", "5 Pfeile", 15},      {"feuerpfeil", "4 Feuerpfeile", 30}, {"giftpfeil", "4 Giftpfeile", 30},
    {"waffe", "Waffe (?)", 60},     {"schild", "Schild (?)", 45},
};
constexpr int HEAD_PRICE = 12;

struct ShopPanel {
    engine::Ui shop_root, frame, bg, title, shop_info_e, slogan, hint;
    std::vector<engine::Ui> shop_slots;  // the offers in table order, then the sell button
    bool shop_open = false;
    std::string shop_user = "P1";
    int shop_sel = 0;
};
extern ShopPanel shop_panel;

// Opening is ignored while the shop is open.
void open_shop(const std::string& user = "P1");
void close_shop();
bool shop_open_for(const char* who);
void rebuild_shop();
// For the shop's user; both rebuild the shop when something changed hands.
void _shop_buy(std::string_view key, int price);
void _shop_sell_heads();
// The second player's gamepad presses this frame.
void p2_shop_nav(const std::set<int>& pressed);

}  // namespace mv
