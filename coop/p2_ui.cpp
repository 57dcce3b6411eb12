/*
 * Draws the second player's half of the interface and turns gamepad presses into inventory
 * actions. Widgets and menu state sit together in p2_ui; build_p2_hud has to run first, since the
 * HUD refreshes return early while its divider does not exist. The inventory list derives its
 * entries from the player record again for each action, while the radial menu works on the entries
 * it was opened with. p2_menu_update decides each frame which menu gets the pad and tells the
 * caller whether the pad was taken.
 */
#include "coop/p2_ui.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/art.h"
#include "assets/sounds.h"
#include "base/util.h"
#include "combat/attacks.h"
#include "combat/consumables.h"
#include "combat/damage.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "coop/p2_interact.h"
#include "core/color.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "items/catalogue.h"
#include "items/deathbox.h"
#include "items/inventory.h"
#include "items/weapons.h"
#include "items/models.h"
#include "ui/dialogue.h"
#include "ui/hud.h"
#include "ui/shop.h"

namespace mv {

P2Ui p2_ui;

namespace {

using namespace engine;

constexpr float BAR_W = 0.28f;
constexpr int LIST_ROWS = 8;

float ar() { return ui_aspect(); }
// x is 0 on the split line and ar() / 2 at the right edge. At an aspect of 1.6 the bar centre is
// 0.63, and a full bar spans 0.49 to 0.77.
float bar_c() { return ar() / 2.0f - 0.17f; }

// A smaller depth lies further in front: frames use 0.03, backgrounds 0.02 and fills 0.01.
Ui quad(glm::vec2 size, glm::vec4 col, glm::vec2 pos, float depth = 0.0f, Ui parent = {}) {
    Ui q = ui_create(UiKind::quad, parent);
    ui_set_size(q, size);
    ui_set_color(q, col);
    ui_set_pos(q, pos);
    ui_set_depth(q, depth);
    return q;
}

// An origin x of 0.5 makes the text end at pos, -0.5 makes it start there and 0 centres it. The
// HUD's right-hand lines and the rows of the list depend on this.
Ui text(const std::string& s, float scale, glm::vec4 col, glm::vec2 pos, glm::vec2 origin = {0.0f, 0.0f}, Ui parent = {},
        float depth = 0.0f) {
    Ui t = ui_create(UiKind::text, parent);
    ui_set_text(t, s);
    ui_set_text_scale(t, scale);
    ui_set_color(t, col);
    ui_set_origin(t, origin);
    ui_set_pos(t, pos);
    ui_set_depth(t, depth);
    return t;
}

Ui icon(Texture tex, float size, glm::vec2 pos, Ui parent = {}, float depth = 0.0f) {
    Ui q = quad({size, size}, C("#ffffff"), pos, depth, parent);
    ui_set_texture(q, tex);
    return q;
}

Texture item_icon(const std::string& key) {
    const ItemDef* d = item_def(key);
    // A key without a definition serves as the texture name itself.
    return art_tex(d ? d->icon : key, 8);
}

Seat& seat2() { return p2_seat(); }
Player& pl2() { return *p2_seat().P; }

// A bar shrinks toward its left end.
void set_bar(Ui bar, float c, float y, double f) {
    const float k = static_cast<float>(std::clamp(f, 0.0, 1.0));
    // Width and centre change together so that the left edge stays put. At k = 0.5 the width is
    // 0.14 and the centre moves left by 0.07, which leaves the left edge at c - 0.14.
    ui_set_size(bar, {BAR_W * k, ui_size(bar).y});
    ui_set_pos(bar, {c - BAR_W / 2.0f * (1.0f - k), y});
}

// The first sort key of the list's items. Keys not named here get 3, so a newly added item lands
// in the last group until it is given a place.
int group_of(const std::string& key) {
    if (key == "htrank" || key == "mtrank" || key.rfind("utrank_", 0) == 0) return 0;
    if (key == "brot" || key == "kaese" || key == "apfel" || key == "fleisch" || key == "kopf") return 1;
    if (std::find(ARROW_TYPES.begin(), ARROW_TYPES.end(), key) != ARROW_TYPES.end()) return 2;
    return 3;
}

bool on_hotbar(const Player& p, const std::string& key) {
    for (int i = 0; i < P2_HB_N; ++i)
        if (p.hotbar[static_cast<size_t>(i)] == key) return true;
    return false;
}

void wield(int idx) {
    Seat& s = seat2();
    // The radial menu can pass an index taken some time ago, so the range is tested here.
    if (idx < 0 || idx >= static_cast<int>(s.P->weapons.size())) return;
    equip_weapon(s, idx);
    // Raises attack_t to at least 0.18 and leaves a larger value alone, so changing weapons cannot
    // cut a longer wait short.
    s.attack.attack_t = std::max(s.attack.attack_t, 0.18);
}

// Using or dropping things shortens the list, so the selection is fitted before it indexes fresh
// entries. With 5 entries a selection of 7 becomes 4. With none it becomes 0, which must not be
// used as an index; callers test for an empty list themselves.
void clamp_sel() {
    const int n = static_cast<int>(p2_inv_entries().size());
    p2_ui.inv.sel = n == 0 ? 0 : std::clamp(p2_ui.inv.sel, 0, n - 1);
}

void redraw_list() {
    // The rebuild creates the panel's root if there is none, work that a closed list does not
    // need.
    if (p2_ui.inv.open) rebuild_p2_inv();
}

}  // namespace

void build_p2_hud() {
    // Destroying first lets this be called again without leaving old widgets behind. It also
    // resets the menus, as p2_ui is replaced as a whole.
    destroy_p2_hud();
    P2Hud& h = p2_ui.hud;
    const float c = bar_c(), right = ar() / 2.0f - 0.03f;
    h.root = ui_create(UiKind::node);
    const Ui r = h.root;
    h.div = quad({0.007f, 1.2f}, C("#0a0806"), {0.0f, 0.0f}, -1.0f, r);
    h.bar_bg = quad({BAR_W, 0.03f}, C("#050403", 0.96f), {c, -0.44f}, 0.02f, r);
    h.bar = quad({BAR_W, 0.026f}, C("#c03028"), {c, -0.44f}, 0.01f, r);
    h.txt = text("", 0.68f, C("#ffffff"), {c, -0.44f}, {0.0f, 0.0f}, r);
    h.mp_bg = quad({BAR_W, 0.014f}, C("#050403", 0.96f), {c, -0.465f}, 0.02f, r);
    h.mp = quad({BAR_W, 0.014f}, C("#2a4ac8"), {c, -0.465f}, 0.01f, r);
    h.sat_bg = quad({BAR_W, 0.014f}, C("#050403", 0.96f), {c, -0.483f}, 0.02f, r);
    h.sat = quad({BAR_W, 0.014f}, C("#c88a28"), {c, -0.483f}, 0.01f, r);
    h.wpn = text("", 0.56f, C("#ffe7a0"), {right, -0.405f}, {0.5f, 0.0f}, r);
    h.armor = text("", 0.5f, C("#d8e8ff"), {right, -0.382f}, {0.5f, 0.0f}, r);
    h.status = text("", 0.48f, C("#ffcc80"), {right, -0.36f}, {0.5f, 0.0f}, r);
    h.prompt = text("", 0.55f, C("#ffd23a"), {ar() / 4.0f, -0.14f}, {0.0f, 0.0f}, r);
    for (int i = 0; i < P2_HB_N; ++i) {
        P2HudSlot& s = h.hotbar[static_cast<size_t>(i)];
        // At an aspect of 1.6 the four slots stand at 0.54, 0.605, 0.67 and 0.735.
        s.x = ar() / 2.0f - 0.26f + 0.065f * static_cast<float>(i);
        s.frame = quad({0.058f, 0.058f}, C("#6b5a34"), {s.x, -0.325f}, 0.03f, r);
        s.bg = quad({0.052f, 0.052f}, C("#141009", 0.92f), {s.x, -0.325f}, 0.02f, r);
        s.num = text(std::to_string(i + 1), 0.42f, C("#cfc09a"), {s.x - 0.024f, -0.299f}, {0.0f, 0.0f}, r);
        s.count = text("", 0.44f, C("#ffd23a"), {s.x + 0.026f, -0.35f}, {0.0f, 0.0f}, r);
    }
    // A real signature holds at least ":0;" for each slot, so it never equals this one and the
    // rebuild below draws even an empty hotbar. That rebuild also needs h.div, which was made
    // above.
    h.hotbar_sig = "-";  // nothing drawn yet
    rebuild_p2_hotbar();
}

void destroy_p2_hud() {
    P2Hud& h = p2_ui.hud;
    ui_destroy(h.root);
    p2_close_menus();
    // Closing the menus destroys the radial menu's root but only hides the list's, so the list's
    // root is destroyed here.
    ui_destroy(p2_ui.inv.root);
    // Clears the handles along with selection, timers and signature, so nothing goes on referring
    // to destroyed widgets.
    p2_ui = P2Ui{};
}

void rebuild_p2_hotbar() {
    if (!p2_exists() || !ui_alive(p2_ui.hud.div)) return;
    Player& p = pl2();
    std::string sig;
    for (int i = 0; i < P2_HB_N; ++i) {
        std::string& key = p.hotbar[static_cast<size_t>(i)];
        // An item that has run out loses its slot in the player record itself, not just on screen.
        // This happens before the signature is compared, so the emptied slot is redrawn in the
        // same call.
        if (!key.empty() && inv_count(p, key) <= 0) key.clear();
        sig += key + ":" + std::to_string(key.empty() ? 0 : inv_count(p, key)) + ";";
    }
    // Called every frame, so the icons are remade only when a key or a count changed. Three "brot"
    // in the first slot and nothing else gives "brot:3;:0;:0;:0;".
    if (sig == p2_ui.hud.hotbar_sig) return;
    p2_ui.hud.hotbar_sig = sig;
    for (int i = 0; i < P2_HB_N; ++i) {
        P2HudSlot& s = p2_ui.hud.hotbar[static_cast<size_t>(i)];
        const std::string& key = p.hotbar[static_cast<size_t>(i)];
        ui_destroy(s.icon);
        // A slot that stays empty must not keep the handle of the icon just destroyed.
        s.icon = {};
        ui_set_text(s.count, key.empty() ? "" : "x" + std::to_string(inv_count(p, key)));
        if (!key.empty()) s.icon = icon(item_icon(key), 0.044f, {s.x, -0.325f}, p2_ui.hud.root, 0.01f);
    }
}

std::string p2_interact_label() {
    const std::optional<P2Target> t = p2_interact_target();
    return t ? t->label : "";
}

void update_p2_hud() {
    if (!p2_exists() || !ui_alive(p2_ui.hud.div)) return;
    P2Hud& h = p2_ui.hud;
    const Player& p = pl2();
    const Seat& s = seat2();
    const float c = bar_c();
    // The dead player's fixed lines end in a return, or the code below would overwrite them and
    // search for a target to prompt.
    if (!p.alive) {
        ui_set_text(h.txt, "P2  GEIST");
        ui_set_text(h.wpn, "Leiter abwarten");
        ui_set_text(h.status, "unsichtbar");
        ui_set_text(h.prompt, "");
        set_bar(h.bar, c, -0.44f, 0.0);
        set_bar(h.mp, c, -0.465f, 0.0);
        set_bar(h.sat, c, -0.483f, 0.0);
        rebuild_p2_hotbar();
        return;
    }
    // In an open menu the pad's buttons mean something else, such as square assigning a hotbar
    // slot in the list, so the world prompt is blanked.
    const bool menu = p2_ui.inv.open || p2_ui.rad.open || shop_open_for("P2") || dialog_open_for("P2");
    const std::string label = menu ? "" : p2_interact_label();
    ui_set_text(h.prompt, label.empty() ? "" : "[Viereck]  " + label);
    // A maximum of 0 gives an empty bar instead of a division by zero.
    set_bar(h.bar, c, -0.44f, p.maxhp > 0 ? static_cast<double>(p.hp) / p.maxhp : 0.0);
    set_bar(h.mp, c, -0.465f, p.maxmp > 0 ? static_cast<double>(p.mp) / p.maxmp : 0.0);
    set_bar(h.sat, c, -0.483f, p.hunger / 100.0);
    ui_set_text(h.txt, "P2  " + std::to_string(p.hp) + "/" + std::to_string(p.maxhp));
    if (bow_in_hand(s)) {
        const ItemDef* d = item_def(p.arrow_type);
        const std::string a = d ? d->name : "Pfeil";
        const std::string n = std::to_string(inv_count(p, p.arrow_type));
        // A negative bow_draw means that no draw is under way. The shown draw stops at 100: 0.5
        // reads 50%, 1.3 reads 100%.
        if (s.attack.bow_draw >= 0)
            ui_set_text(h.wpn, "Bogen " + std::to_string(static_cast<int>(std::min(1.0, s.attack.bow_draw) * 100)) + "%  " + a +
                                   " x" + n);
        else ui_set_text(h.wpn, "Bogen  " + a + " x" + n + "  O");
    } else {
        ui_set_text(h.wpn, weapon_name(p) + "  TRI");
    }
    ui_set_text(h.armor, "RS " + std::to_string(armor_value(p)) + "  Gold " + std::to_string(p.gold));
    std::string st;
    auto add = [&](const char* name, double t) {
        if (t <= 0) return;
        if (!st.empty()) st += "  ";
        // The fraction is cut off and 1 added, so a running effect never reads 0s: 0.2 shows 1s
        // and 2.3 shows 3s.
        st += std::string(name) + " " + std::to_string(static_cast<int>(t) + 1) + "s";
    };
    add("Gift", p.poison_t);
    add("Brand", p.burn_t);
    add("Eile", p.haste_t);
    ui_set_text(h.status, st);
    rebuild_p2_hotbar();
}

// True once the player owned at least one of the item, whatever use_item made of it. Arrows are
// only selected as the current type and not used up. Hotbar and open list are redrawn afterwards,
// because the count may have changed.
bool p2_use_item_key(const std::string& key) {
    if (!p2_exists()) return false;
    Player& p = pl2();
    const int n = inv_count(p, key);
    if (n <= 0) return false;
    if (std::find(ARROW_TYPES.begin(), ARROW_TYPES.end(), key) != ARROW_TYPES.end()) {
        p.arrow_type = key;
        msg("P2 Pfeilart: " + item_name(key) + " (x" + std::to_string(n) + ")", "light_gray");
    } else {
        use_item(1, key);
    }
    rebuild_p2_hotbar();
    redraw_list();
    return true;
}

// Builds the list afresh from the player record in a fixed order: carried box, weapons, shield,
// armour, then items. The same record gives the same order, which lets drawing and the actions
// share inv.sel as an index into separate calls.
std::vector<P2Entry> p2_inv_entries() {
    std::vector<P2Entry> out;
    if (!p2_exists()) return out;
    const Player& p = pl2();
    if (int b = actor_carrying("P2"); b >= 0)
        out.push_back({"kiste", "", "Seelenkiste (" + owner_label(death_boxes.list[static_cast<size_t>(b)].owner) + ")"});
    // At most the first eight weapons appear. The value is the index into p.weapons as text, which
    // wielding and drawing parse back into a number.
    for (size_t i = 0; i < p.weapons.size() && i < 8; ++i)
        out.push_back({"weapon", std::to_string(i), wname(p.weapons[i]) + "  " + std::to_string(wdmg(p.weapons[i]))});
    // Tier 0 shows 2 and tier 2 shows 6.
    if (p.shield) out.push_back({"shield", "", "Schild  RS " + std::to_string(2 * (p.shield->tier + 1))});
    if (p.armor.helm) out.push_back({"armor", "helm", "Helm  RS " + std::to_string(ARMOR_BASE_HELM * (p.armor.helm->tier + 1))});
    if (p.armor.brust)
        out.push_back({"armor", "brust", "Brust  RS " + std::to_string(ARMOR_BASE_BRUST * (p.armor.brust->tier + 1))});
    std::vector<std::pair<std::string, int>> items;
    for (const auto& [key, n] : p.inv)
        if (n > 0) items.emplace_back(key, n);
    // Sorted by group, then by displayed name rather than key; equal names keep the order they had
    // in p.inv.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        const int ga = group_of(a.first), gb = group_of(b.first);
        return ga != gb ? ga < gb : item_name(a.first) < item_name(b.first);
    });
    for (const auto& [key, n] : items) out.push_back({"item", key, item_name(key) + " x" + std::to_string(n)});
    return out;
}

// Keeps the root and remakes everything under it, so it must run after each change to the
// selection or the contents. A closed list may be rebuilt too and stays hidden.
void rebuild_p2_inv() {
    if (!p2_exists()) return;
    P2Inv& inv = p2_ui.inv;
    if (!ui_alive(inv.root)) {
        inv.root = ui_create(UiKind::node);
        ui_set_depth(inv.root, -0.5f);
    }
    ui_destroy_children(inv.root);
    // Placed anew on each rebuild, so the panel follows a changed aspect; ar() / 4 is the middle
    // of the right half.
    ui_set_pos(inv.root, {ar() / 4.0f, 0.0f});
    ui_set_enabled(inv.root, inv.open);
    const std::vector<P2Entry> entries = p2_inv_entries();
    const int n = static_cast<int>(entries.size());
    clamp_sel();
    const Player& p = pl2();
    quad({0.76f, 0.76f}, C("#6b5a34"), {0.0f, 0.0f}, 0.05f, inv.root);
    quad({0.74f, 0.74f}, C("#080604", 0.99f), {0.0f, 0.0f}, 0.04f, inv.root);
    text("P2 INVENTAR", 1.05f, C("#ffd23a"), {0.0f, 0.33f}, {0.0f, 0.0f}, inv.root);
    text("L1 zu   X nutzen   Viereck Hotbar   Dreieck ablegen", 0.46f, C("#cfc09a"), {0.0f, -0.31f}, {0.0f, 0.0f}, inv.root);
    if (n == 0) {
        text("Leer", 0.7f, C("#8a7d5f"), {0.0f, 0.0f}, {0.0f, 0.0f}, inv.root);
        return;
    }
    // Keeps the selection on the fifth row where the ends allow it. With 20 entries, selection 2
    // starts at 0, 10 starts at 6, and 19 starts at 12, so that the last eight rows stay filled.
    // Eight entries or fewer never scroll.
    const int first = std::max(0, std::min(inv.sel - 4, std::max(0, n - LIST_ROWS)));
    for (int r = 0; r < LIST_ROWS && first + r < n; ++r) {
        const P2Entry& e = entries[static_cast<size_t>(first + r)];
        const float y = 0.24f - 0.066f * static_cast<float>(r);
        const bool sel = first + r == inv.sel;
        if (sel) quad({0.66f, 0.056f}, C("#3a2c14"), {0.0f, y}, 0.03f, inv.root);
        // Stands before the label: > for the weapon in hand, ! for the carried box, # for shield
        // and armour, * for an item on the hotbar.
        char mark = ' ';
        if (e.kind == "weapon") {
            const size_t wi = std::stoul(e.value);
            icon(art_tex("w_" + p.weapons[wi].type, 8), 0.05f, {-0.31f, y}, inv.root, 0.02f);
            if (static_cast<int>(wi) == p.wi) mark = '>';
        } else if (e.kind == "kiste") {
            quad({0.05f, 0.04f}, C("#6a4426"), {-0.31f, y}, 0.02f, inv.root);
            quad({0.016f, 0.014f}, C("#ffd23a"), {-0.31f, y}, 0.01f, inv.root);
            mark = '!';
        } else if (e.kind == "shield" || e.kind == "armor") {
            const glm::vec4 col = C(e.kind == "shield" ? "#9ad4e8" : "#c8ccd8");
            quad({0.044f, 0.036f}, col, {-0.31f, y - 0.004f}, 0.02f, inv.root);
            quad({0.03f, 0.016f}, col, {-0.31f, y + 0.02f}, 0.02f, inv.root);
            quad({0.012f, 0.01f}, C("#2a2620"), {-0.31f, y - 0.004f}, 0.01f, inv.root);
            mark = '#';
        } else {
            icon(item_icon(e.value), 0.05f, {-0.31f, y}, inv.root, 0.02f);
            if (on_hotbar(p, e.value)) mark = '*';
        }
        text(std::string(1, mark) + " " + e.label, 0.56f, C(sel ? "#ffd23a" : "#f0e6c8"), {-0.255f, y}, {-0.5f, 0.0f},
             inv.root);
    }
}

// Without an argument the state flips. Asking an open list to open does nothing, not even a
// redraw. Closing only hides the root, so the selection survives until the next opening.
void toggle_p2_inv(std::optional<bool> force) {
    if (!p2_exists()) return;
    P2Inv& inv = p2_ui.inv;
    const bool open = force.value_or(!inv.open);
    if (open && !inv.open) {
        // Set before the rebuild, which uses it to decide whether the root is shown.
        inv.open = true;
        inv.sel = std::max(0, std::min(inv.sel, static_cast<int>(p2_inv_entries().size()) - 1));
        rebuild_p2_inv();
        msg("P2-Inventar offen.", "light_gray");
    } else if (!open) {
        inv.open = false;
        if (ui_alive(inv.root)) ui_set_enabled(inv.root, false);
    }
}

// True whenever the list has an entry, even for the kinds that only answer with a message.
bool p2_inv_activate() {
    const std::vector<P2Entry> entries = p2_inv_entries();
    if (entries.empty()) return false;
    clamp_sel();
    const P2Entry e = entries[static_cast<size_t>(p2_ui.inv.sel)];
    if (e.kind == "weapon") {
        wield(std::stoi(e.value));
        rebuild_p2_inv();
    } else if (e.kind == "kiste") {
        msg("Seelenkiste: mit DREIECK hier ablegen \u2014 der Besitzer kann sie dann bergen.", "light_gray");
    } else if (e.kind == "shield") {
        msg("P2 nutzt den Schild mit L2.", "light_gray");
    } else if (e.kind == "armor") {
        msg("R\u00fcstung ist automatisch angelegt.", "light_gray");
    } else {
        // No rebuild is needed here: p2_use_item_key redraws the list while it is open.
        p2_use_item_key(e.value);
    }
    return true;
}

bool p2_inv_drop_selected() {
    const std::vector<P2Entry> entries = p2_inv_entries();
    if (entries.empty()) return false;
    clamp_sel();
    const P2Entry e = entries[static_cast<size_t>(p2_ui.inv.sel)];
    bool done = false;
    if (e.kind == "kiste") done = drop_carried_box("P2");
    else done = drop_inventory_entry("P2", e.kind, e.value);
    // The dropped weapon may have been the one in hand, so the view model is built again from what
    // the seat holds now.
    if (done && e.kind == "weapon") build_weapon_vm(seat2());
    // The list may have lost its last row: with 5 entries and selection 4, dropping that row moves
    // the selection to 3.
    clamp_sel();
    rebuild_p2_hotbar();
    rebuild_p2_inv();
    return done;
}

bool p2_inv_assign_hotbar() {
    const std::vector<P2Entry> entries = p2_inv_entries();
    if (entries.empty()) return false;
    clamp_sel();
    const P2Entry e = entries[static_cast<size_t>(p2_ui.inv.sel)];
    if (e.kind != "item") return false;
    Player& p = pl2();
    // A slot that already holds the key comes first, then the first empty one. With neither, slot
    // 0 is overwritten.
    int slot = -1;
    for (int i = 0; i < P2_HB_N && slot < 0; ++i)
        if (p.hotbar[static_cast<size_t>(i)] == e.value) slot = i;
    for (int i = 0; i < P2_HB_N && slot < 0; ++i)
        if (p.hotbar[static_cast<size_t>(i)].empty()) slot = i;
    if (slot < 0) slot = 0;
    // Keeps a key from standing in two slots. It has to come before the assignment below, or it
    // would wipe the slot just filled.
    for (std::string& k : p.hotbar)
        if (k == e.value) k.clear();
    p.hotbar[static_cast<size_t>(slot)] = e.value;
    sfx("equip", 0.7);
    rebuild_p2_hotbar();
    msg("P2 legt " + item_name(e.value) + " auf Hotbar " + std::to_string(slot + 1) + ".", "light_gray");
    rebuild_p2_inv();
    return true;
}

// At most eight entries: up to four weapons, then items in the order of the key list for as long
// as there is room. With four weapons and six of the items owned, the last two items are left out.
std::vector<P2Entry> p2_rad_entries() {
    std::vector<P2Entry> out;
    if (!p2_exists()) return out;
    const Player& p = pl2();
    for (size_t i = 0; i < p.weapons.size() && i < 4; ++i) out.push_back({"weapon", std::to_string(i), wname(p.weapons[i])});
    std::vector<std::string> keys = {"htrank", "mtrank", "nova", "brot", "kaese", "apfel", "fleisch"};
    std::vector<std::string> unknown;
    for (const auto& [key, n] : p.inv)
        if (n > 0 && key.rfind("utrank_", 0) == 0) unknown.push_back(key);
    // Sorted so that their tiles do not depend on the order of p.inv; being appended last, they
    // are the first to be cut at eight.
    std::sort(unknown.begin(), unknown.end());
    keys.insert(keys.end(), unknown.begin(), unknown.end());
    for (const std::string& k : keys)
        if (out.size() < 8 && inv_count(p, k) > 0) out.push_back({"item", k, item_name(k)});
    return out;
}

void p2_rad_open() {
    P2Radial& r = p2_ui.rad;
    // Removes what an earlier opening left. It does not touch armed, so the L1 press that led here
    // still counts when it is released.
    p2_rad_close();
    r.open = true;
    r.sel = -1;
    // Fixed for as long as the menu is open: the tiles, the selection and the confirmation share
    // these indices.
    r.entries = p2_rad_entries();
    r.root = ui_create(UiKind::node);
    ui_set_pos(r.root, {ar() / 4.0f, 0.0f});
    ui_set_depth(r.root, -0.5f);
    quad({0.52f, 0.52f}, C("#0a0806", 0.72f), {0.0f, 0.0f}, 0.05f, r.root);
    r.ring = quad({0.098f, 0.098f}, C("#ffd23a", 0.9f), {0.0f, 0.0f}, 0.03f, r.root);
    ui_set_enabled(r.ring, false);
    const int n = std::max(1, static_cast<int>(r.entries.size()));
    const Player& p = pl2();
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const P2Entry& e = r.entries[i];
        const double a = static_cast<double>(i) * 2.0 * std::numbers::pi / n;
        // Sine for x and cosine for y put entry 0 at the top and run clockwise. With four entries,
        // entry 1 stands at (0.155, 0), to the right.
        const glm::vec2 at{static_cast<float>(std::sin(a) * 0.155), static_cast<float>(std::cos(a) * 0.155)};
        Ui tile = quad({0.085f, 0.085f}, C("#141009", 0.95f), at, 0.02f, r.root);
        r.tiles.push_back(tile);
        if (e.kind == "weapon") {
            icon(art_tex("w_" + p.weapons[std::stoul(e.value)].type, 8), 0.07f, at, r.root, 0.01f);
        } else {
            icon(item_icon(e.value), 0.07f, at, r.root, 0.01f);
            text("x" + std::to_string(inv_count(p, e.value)), 0.42f, C("#ffd23a"), at + glm::vec2(0.03f, -0.03f),
                 {0.5f, 0.0f}, r.root, 0.0f);
        }
    }
    r.lbl = text(r.entries.empty() ? "leer" : "", 0.6f, C("#ffd23a"), {0.0f, 0.0f}, {0.0f, 0.0f}, r.root);
    sfx("equip", 0.5);
}

void p2_rad_update() {
    P2Radial& r = p2_ui.rad;
    if (!r.open) return;
    const int n = static_cast<int>(r.entries.size());
    if (n == 0) {
        ui_set_text(r.lbl, "leer");
        return;
    }
    // Near its centre the stick changes nothing and the last sector stays chosen, so it may spring
    // back before L1 is released.
    if (std::hypot(PAD.lx, PAD.ly) <= 0.45) return;
    // PAD.ly grows downward, hence the minus: stick up is angle 0 and right a quarter turn,
    // matching the layout of the tiles.
    double a = std::atan2(static_cast<double>(PAD.lx), static_cast<double>(-PAD.ly));
    if (a < 0) a += 2.0 * std::numbers::pi;
    const double step = 2.0 * std::numbers::pi / n;
    // Half a step centres each sector on its tile. With four entries, 350 degrees gives floor(395
    // / 90) = 4, which the remainder turns back into entry 0.
    r.sel = static_cast<int>(std::floor((a + step / 2.0) / step)) % n;
    ui_set_enabled(r.ring, true);
    ui_set_pos(r.ring, ui_pos(r.tiles[static_cast<size_t>(r.sel)]));
    ui_set_text(r.lbl, r.entries[static_cast<size_t>(r.sel)].label);
}

void p2_rad_confirm() {
    P2Radial& r = p2_ui.rad;
    // With sel still at -1, releasing L1 just closes the menu.
    if (r.open && r.sel >= 0 && r.sel < static_cast<int>(r.entries.size())) {
        // The entry dates from the opening. wield tests the index against the present weapons, and
        // p2_use_item_key tests the present count.
        const P2Entry e = r.entries[static_cast<size_t>(r.sel)];
        if (e.kind == "weapon") wield(std::stoi(e.value));
        else p2_use_item_key(e.value);
    }
    p2_rad_close();
}

// Also called with no menu open. entries, sel and armed keep their values; the first two are set
// anew on opening.
void p2_rad_close() {
    P2Radial& r = p2_ui.rad;
    ui_destroy(r.root);
    r.root = r.ring = r.lbl = {};
    r.tiles.clear();
    r.open = false;
}

void show_p2_hud(bool on) {
    if (ui_alive(p2_ui.hud.root)) ui_set_enabled(p2_ui.hud.root, on);
    // The list returns only if it was open. The radial menu needs no such test, as its root exists
    // only while it is open.
    if (ui_alive(p2_ui.inv.root)) ui_set_enabled(p2_ui.inv.root, on && p2_ui.inv.open);
    if (ui_alive(p2_ui.rad.root)) ui_set_enabled(p2_ui.rad.root, on);
}

void p2_close_menus() {
    p2_rad_close();
    // Without this, an L1 still held could open the radial menu again, and its release would open
    // the list.
    p2_ui.rad.armed = false;
    toggle_p2_inv(false);
}

// Claims are tested in a fixed order: a dead player loses the menus, then shop, dialogue, radial
// menu and list get the pad. The first that applies ends the call.
bool p2_menu_update(double dt) {
    if (!p2_exists()) return false;
    if (!pl2().alive) {
        p2_close_menus();
        return false;
    }
    if (shop_open_for("P2")) {
        p2_shop_nav(PAD.pressed);
        return true;
    }
    if (dialog_open_for("P2")) {
        p2_dlg_nav(PAD.pressed);
        return true;
    }
    P2Inv& inv = p2_ui.inv;
    P2Radial& r = p2_ui.rad;
    // An open list is left to the other branch, where L1 closes it in radial mode too.
    if (SETTINGS.p2menu == "rad" && !inv.open) {
        if (pad_pressed(PAD_BTN.l1)) {
            r.armed = true;
            r.l1_t = run.world_t;
        }
        // Holding L1 for more than 0.22 of world time opens the radial menu; a release before that
        // opens the list. Until one of them happens this block does not return, so the player
        // keeps control during the wait.
        if (r.armed && pad_held(PAD_BTN.l1) && !r.open && run.world_t - r.l1_t > 0.22) p2_rad_open();
        if (r.armed && !pad_held(PAD_BTN.l1)) {
            r.armed = false;
            if (r.open) p2_rad_confirm();
            else toggle_p2_inv(true);
            return true;
        }
        if (r.open) {
            p2_rad_update();
            return true;
        }
    } else if (pad_pressed(PAD_BTN.l1)) {
        toggle_p2_inv();
        // The press that closes the list still counts as taken by the menu.
        if (!inv.open) return true;
    }
    if (!inv.open) return false;
    const int n = static_cast<int>(p2_inv_entries().size());
    // Returning here also keeps n above 0 for the remainder taken below.
    if (n == 0) {
        rebuild_p2_inv();
        return true;
    }
    inv.nav_t = std::max(0.0, inv.nav_t - dt);
    int move = 0;
    if (pad_pressed(PAD_BTN.dpo) || pad_pressed(PAD_BTN.dpl)) move = -1;
    else if (pad_pressed(PAD_BTN.dpu) || pad_pressed(PAD_BTN.dpr)) move = 1;
    else if (inv.nav_t <= 0 && std::fabs(PAD.ly) > 0.55) {
        move = PAD.ly > 0 ? 1 : -1;
        inv.nav_t = 0.16;
    }
    if (move != 0) {
        // Wraps at both ends. Going up from 0 with five entries gives -1, whose remainder in C++
        // is -1; adding n makes it 4.
        inv.sel = ((inv.sel + move) % n + n) % n;
        rebuild_p2_inv();
        sfx("step", 0.25);
    }
    // One action per frame, in this order of precedence; each action that uses the selection fits
    // it to the current entries itself.
    if (pad_pressed(PAD_BTN.kreuz)) p2_inv_activate();
    else if (pad_pressed(PAD_BTN.viereck)) p2_inv_assign_hotbar();
    else if (pad_pressed(PAD_BTN.dreieck)) p2_inv_drop_selected();
    else if (pad_pressed(PAD_BTN.kreis)) toggle_p2_inv(false);
    return true;
}

}  // namespace mv
