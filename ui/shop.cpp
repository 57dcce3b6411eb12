/*
 * Runs the trader's panel and the trades behind it. Mouse clicks on the slots are posted as panel
 * actions, while p2_shop_nav calls _shop_buy and _shop_sell_heads directly; both functions act on
 * the player named by shop_user. A completed trade passes through after_trade, which rebuilds the
 * slots and refreshes the HUD. shop_slots must keep the order of SHOP_OFFERS with the sell button
 * last, because mark_selection and p2_shop_nav work by index.
 */
#include "ui/shop.h"

#include <algorithm>

#include "assets/sounds.h"
#include "base/random.h"
#include "core/color.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "items/catalogue.h"
#include "items/inventory.h"
#include "items/models.h"
#include "items/weapons.h"
#include "ui/hud.h"
#include "ui/panel.h"
#include "ui/panel_actions.h"

namespace mv {

using namespace engine;

ShopPanel shop_panel;

namespace {

Ui add_text(const std::string& s, float y, float scale, const char* col) {
    return panel_text(shop_panel.shop_root, s, {0.0f, y}, scale, col);
}

// Made on first use (and again after the overlay was reset).
void ensure_panel() {
    ShopPanel& s = shop_panel;
    if (ui_alive(s.shop_root)) return;
    FramedPanel p = make_framed_panel({0.72f, 0.6f});
    s.shop_root = p.root, s.frame = p.frame, s.bg = p.bg;
    s.title = add_text("H\u00c4NDLER", 0.24f, 1.4f, "#ffd23a");
    // Left empty here; rebuild_shop fills in the user's gold.
    s.shop_info_e = add_text("", 0.19f, 0.8f, "#cfc09a");
    s.slogan = add_text("\"Beste Ware! Und f\u00fcr Monsterk\u00f6pfe zahle ich gut \u2026\"", 0.145f, 0.7f, "#8a7d5f");
    s.hint = add_text("[E] oder [TAB] = schlie\u00dfen", -0.265f, 0.65f, "#8a7d5f");
    ui_set_enabled(s.shop_root, false);
}

Ui slot_button(glm::vec2 at, glm::vec2 size, const char* col, const char* hl) {
    Ui b = ui_create(UiKind::button, shop_panel.shop_root);
    ui_set_pos(b, at);
    ui_set_size(b, size);
    ui_set_depth(b, -0.01f);
    ui_set_color(b, C(col));
    ui_set_highlight(b, C(hl));
    ui_set_text_scale(b, 0.8f);
    return b;
}

// Shows the gamepad selection, so it does nothing for P1, who uses the mouse. The two unselected
// colours have to match those rebuild_shop gives the offers and the sell button, or a slot would
// change its look once the selection has passed over it.
void mark_selection() {
    ShopPanel& s = shop_panel;
    if (s.shop_user != "P2") return;
    // With no slots this wraps to a huge number, which is harmless as the loop then never runs.
    const size_t last = s.shop_slots.size() - 1;
    for (size_t i = 0; i < s.shop_slots.size(); ++i) {
        const char* col = static_cast<int>(i) == s.shop_sel ? "#3a2c14" : i == last ? "#2a1a10" : "#241c10";
        ui_set_color(s.shop_slots[i], C(col));
    }
}

// A reference, so gold and items changed through it reach the player's real record.
Player& user() { return actor_state(shop_panel.shop_user); }
std::string who() { return owner_label(shop_panel.shop_user); }

void after_trade() {
    sfx("gold");
    rebuild_shop();
    // A trade can change the item counts shown in the hotbar, so it is marked for a redraw.
    game.hotbar_dirty = true;
    if (run_exists()) update_hud();
}

}  // namespace

void open_shop(const std::string& u) {
    ShopPanel& s = shop_panel;
    if (s.shop_open || !run_exists()) return;
    ensure_panel();
    s.shop_open = true;
    // Any name other than "P2" counts as P1.
    s.shop_user = u == "P2" ? "P2" : "P1";
    s.shop_sel = 0;
    // Centred for a single player. With two, P1's panel moves left by 0.4 and P2's right by a
    // quarter of the aspect: 0.4 at an aspect of 1.6.
    const float x = !p2_active() ? 0.0f : s.shop_user == "P1" ? -0.4f : ui_aspect() / 4.0f;
    ui_set_pos(s.shop_root, {x, 0.0f});
    ui_set_enabled(s.shop_root, true);
    // Only P1 shops with the mouse; for P2 the pointer stays as it is, so the other player's view
    // control is not disturbed.
    if (s.shop_user == "P1") {
        set_mouse_locked(false);
        hud.prompt.clear();
    }
    // Comes after the user is set and the root exists, because it reads both.
    rebuild_shop();
    sfx("equip");
}

void close_shop() {
    ShopPanel& s = shop_panel;
    // Read before the flag is cleared. Closing a shop that is already closed therefore doesn't
    // lock the mouse under some other screen.
    const bool was_p1 = s.shop_open && s.shop_user == "P1";
    s.shop_open = false;
    if (ui_alive(s.shop_root)) ui_set_enabled(s.shop_root, false);
    if (was_p1) set_mouse_locked(true);
}

bool shop_open_for(const char* w) { return shop_panel.shop_open && shop_panel.shop_user == w; }

void rebuild_shop() {
    ShopPanel& s = shop_panel;
    // Does nothing before the first opening or without a run, so callers need not check.
    if (!ui_alive(s.shop_root) || !run_exists()) return;
    for (Ui b : s.shop_slots) ui_destroy(b);
    s.shop_slots.clear();
    // Three rows of offers and the sell button between the slogan and the closing hint: rows
    // 0.16 apart and 0.12 high would run over the sell button and out of the panel's bottom.
    for (size_t i = 0; i < std::size(SHOP_OFFERS); ++i) {
        const ShopOffer& o = SHOP_OFFERS[i];
        // Three columns, filled row by row: offer 7 gets column 1 and row 2, so x = 0 and y =
        // 0.075 - 0.2 = -0.125.
        const float x = -0.21f + static_cast<float>(i % 3) * 0.21f, y = 0.075f - static_cast<float>(i / 3) * 0.1f;
        Ui b = slot_button({x, y}, {0.19f, 0.09f}, "#241c10", "#3a2c14");
        ui_set_text(b, std::string(o.label) + "\n" + std::to_string(o.price) + " Gold");
        ui_set_text_color(b, C("#cfc09a"));
        // Capturing the string_view is fine after the loop has ended, since it points at a literal
        // in the constant table. Only the key is posted, not the price.
        ui_on_click(b, [key = o.key] { post_panel_action("buy", {std::string(key)}); });
        s.shop_slots.push_back(b);
    }
    Ui sell = slot_button({0.0f, -0.21f}, {0.42f, 0.06f}, "#2a1a10", "#3c2818");
    const int n = inv_count(user(), "kopf");
    ui_set_text(sell, "K\u00f6pfe verkaufen (" + std::to_string(n) + " \u00d7 " + std::to_string(HEAD_PRICE) + " Gold)");
    ui_set_text_color(sell, C("#ffb060"));
    ui_on_click(sell, [] { post_panel_action("sellheads"); });
    s.shop_slots.push_back(sell);
    ui_set_text(s.shop_info_e, "Gold von " + who() + ": " + std::to_string(user().gold));
    // The new buttons carry their base colours, so P2's selection has to be painted again.
    mark_selection();
}

void _shop_buy(std::string_view key_v, int price) {
    if (!run_exists()) return;
    const std::string key(key_v);
    Player& p = user();
    const std::string w = who();
    if (p.gold < price) {
        msg("Nicht genug Gold!", "orange");
        sfx("hurt", 0.3);
        return;
    }
    // The price is taken before the branches, so each branch that backs out must return it and
    // leave before after_trade.
    p.gold -= price;
    if (key == "waffe") {
        WeaponInst weapon = random_weapon();
        // Six weapons are the limit; the weapon rolled is dropped and the gold given back.
        if (p.weapons.size() >= 6) {
            msg("Kein Platz f\u00fcr Waffen!", "orange");
            p.gold += price;
            return;
        }
        p.weapons.push_back(weapon);
        prune_faust(p, shop_panel.shop_user);
        msg(w + " kauft: " + wname(weapon), "yellow");
    } else if (key == "schild") {
        const int tier = std::min(4, 1 + ri(3));
        // An equal tier is refused too: holding a tier 2 shield, a roll of 2 cancels the purchase
        // and returns the gold.
        if (p.shield && p.shield->tier >= tier) {
            msg("Der Schild w\u00e4re schlechter als deiner \u2014 Kauf abgebrochen.", "orange");
            p.gold += price;
            return;
        }
        p.shield = TierInst{tier};
        build_shield_vm(players.seat[shop_panel.shop_user == "P2" ? 1 : 0]);
        msg(w + " kauft: Schild (" + tier_part(tier) + ")", "yellow");
    } else if (key == "pfeil") {
        // The bundle sizes here and below are repeated in the labels of SHOP_OFFERS and have to be
        // changed together with them.
        inv_add(p, key, 5);
        msg(w + " kauft: 5 Pfeile", "yellow");
    } else if (key == "feuerpfeil" || key == "giftpfeil") {
        inv_add(p, key, 4);
        msg(w + " kauft: 4 " + item_name(key) + "e", "yellow");
    } else {
        // Takes the remaining keys. A new offer sold singly needs just a row in SHOP_OFFERS; one
        // with a bundle size or an effect of its own also needs a branch above.
        inv_add(p, key, 1);
        msg(w + " kauft: " + item_name(key), "yellow");
    }
    after_trade();
}

void _shop_sell_heads() {
    if (!run_exists()) return;
    Player& p = user();
    const int n = inv_count(p, "kopf");
    if (n <= 0) {
        msg(who() + " hat keine K\u00f6pfe dabei.", "orange");
        return;
    }
    // Sells the whole stock at once: three heads bring 3 * 12 = 36 gold, which also goes into the
    // run's gold statistic. Purchases leave that statistic untouched.
    inv_take(p, "kopf", n);
    p.gold += HEAD_PRICE * n;
    run.stats.gold += HEAD_PRICE * n;
    msg(std::to_string(n) + " Monsterkopf" + (n > 1 ? "e" : "") + " verkauft: +" + std::to_string(HEAD_PRICE * n) + " Gold",
        "yellow");
    after_trade();
}

void p2_shop_nav(const std::set<int>& pressed) {
    ShopPanel& s = shop_panel;
    if (!shop_open_for("P2")) return;
    const int n = static_cast<int>(s.shop_slots.size());
    int step = 0;
    // Steps of 1 move along a row and steps of 3 move between rows, matching the three columns of
    // rebuild_shop. If several are pressed in one frame, the first match wins.
    if (pressed.count(13)) step = -1;
    else if (pressed.count(14)) step = 1;
    else if (pressed.count(11)) step = -3;
    else if (pressed.count(12)) step = 3;
    if (step != 0) {
        // Clamped, not wrapped: with nine slots, index 6 plus 3 would be 9 and becomes 8, the sell
        // button. The inner max keeps the upper bound valid for an empty list.
        s.shop_sel = std::clamp(s.shop_sel + step, 0, std::max(0, n - 1));
        sfx("step", 0.25);
        mark_selection();
    }
    if (pressed.count(0)) {
        const int sel = s.shop_sel;
        // The last slot sells heads and the ones before it index SHOP_OFFERS. A step made in the
        // same frame has already moved the selection, so it is the new slot that gets used.
        if (sel == n - 1) _shop_sell_heads();
        else if (sel >= 0 && sel < n - 1) _shop_buy(SHOP_OFFERS[sel].key, SHOP_OFFERS[sel].price);
    } else if (pressed.count(1)) {
        close_shop();
    }
}

}  // namespace mv
