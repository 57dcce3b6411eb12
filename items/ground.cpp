/*
 * Runs the life of an item on the floor. drop_item gives it a value, a model, an id and perhaps a
 * hop; update_items moves it each frame and notes the one nearest the first player, which
 * item_prompt then names. pickup_item takes it off the floor and hands key, value and amount to
 * grant_item, which credits a player after valid_grant accepts them. On a guest, the sign of an id
 * tells its own items from the host's, and the host's are only asked for.
 */
#include "items/ground.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "core/events.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "core/potions.h"
#include "core/run.h"
#include "items/catalogue.h"
#include "items/inventory.h"
#include "items/models.h"
#include "items/weapons.h"

namespace mv {

Ground ground;
ItemIds item_ids;

namespace {

void place(const GroundItem& it) {
    engine::set_pos(it.e, {static_cast<float>(it.x), static_cast<float>(it.y), static_cast<float>(it.z)});
}

// The purse and the run's statistics grow together, so gold paid in place of unwanted equipment
// counts as found gold as well.
void add_gold(Player& p, int n) {
    p.gold += n;
    run.stats.gold += n;
}

}  // namespace

void drop_item(const std::string& key, double x, double z, bool pop, const ItemValue& force_w, std::optional<int> qty) {
    GroundItem it;
    it.key = key;
    it.x = x;
    it.z = z;
    // An empty variant means nothing is forced and the value is rolled. For kinds that carry no
    // value, such as arrows, a forced one is ignored.
    const bool forced = !std::holds_alternative<std::monostate>(force_w);
    if (key == "waffe") it.w = forced ? force_w : ItemValue(random_weapon());
    else if (key == "schild" || key == "helm" || key == "brust") it.w = forced ? force_w : ItemValue(TierInst{tier_roll(run.depth)});
    else if (key == "utrank") it.w = forced ? force_w : ItemValue(choice(POTION_COLORS));
    // The model is built from the value, so the value must be settled first.
    it.e = build_item_model(key, it.w);
    // Without a hop the item keeps its defaults: settled, on the floor and at once within reach of
    // pickup.
    if (pop) {
        it.y = 0.8;
        it.vy = rr(2.2, 3.4);
        it.vx = rr(-1.6, 1.6);
        it.vz = rr(-1.6, 1.6);
        it.settled = false;
    }
    it.spin = rr(25.0, 60.0);
    item_ids.last += 1;
    // With the counter at 7 a host or local item gets 7 and a guest's own gets -7, so the two can
    // never clash in a guest's list. The counter is raised first, so 0 is not handed out.
    it.nid = run.guest ? -item_ids.last : item_ids.last;
    it.qty = qty;
    place(it);
    ground.items.push_back(it);
}

// The pointer leads into the vector: adding or removing a ground item makes it invalid, so keep
// the id instead.
GroundItem* find_item(int nid) {
    for (GroundItem& it : ground.items)
        if (it.nid == nid) return &it;
    return nullptr;
}

void update_items(double dt) {
    for (GroundItem& it : ground.items) {
        glm::vec3 r = engine::rot(it.e);
        if (!it.settled) {
            // Speed changes before height, so each frame moves with the new speed.
            it.vy -= 12.0 * dt;
            it.y += it.vy * dt;
            double nx = it.x + it.vx * dt, nz = it.z + it.vz * dt;
            // A blocked step cancels only the sideways movement. The item goes on falling and
            // tries the same direction again next frame.
            if (!collides(nx, nz, 0.2)) {
                it.x = nx;
                it.z = nz;
            }
            engine::set_rot(it.e, {r.x, r.y + static_cast<float>(340.0 * dt), r.z});
            if (it.y <= 0) {
                it.y = 0;
                // Each bounce keeps 45% of the speed. A hop thrown up at 2.2 lands at about 4.9,
                // rebounds at 2.2, rebounds again at about 1.0, and that landing is below 1.3, so
                // it settles.
                if (std::fabs(it.vy) > 1.3) {
                    it.vy = -it.vy * 0.45;
                    it.vx *= 0.6;
                    it.vz *= 0.6;
                    sfx("step", 0.3);
                } else {
                    it.vy = 0;
                    it.settled = true;
                }
            }
        } else {
            engine::set_rot(it.e, {r.x, r.y + static_cast<float>(it.spin * dt), r.z});
        }
        place(it);
    }
    // Cleared before the early return, so no old id stays behind while the first player is
    // inactive.
    ground.near_item.reset();
    if (!p1_active()) return;
    // This is a squared distance, so the reach is just under 2 units. Items still in the air are
    // skipped below.
    double best = 4.0;
    for (const GroundItem& it : ground.items) {
        if (!it.settled) continue;
        double d = dist2(it.x, it.z, P().x, P().z);
        if (d < best) {
            best = d;
            ground.near_item = it.nid;
        }
    }
}

void pickup_item(int nid, int seat) {
    auto at = std::find_if(ground.items.begin(), ground.items.end(), [nid](const GroundItem& it) { return it.nid == nid; });
    if (at == ground.items.end()) return;
    if (run.guest && nid >= 0) {
        report({.kind = Ev::item_asked, .seat = seat, .id = nid});  // the host's item: the host decides
        return;
    }
    // The copy is needed because erasing invalidates the iterator, while the key, value and amount
    // are still to be granted.
    GroundItem it = *at;
    ground.items.erase(at);
    engine::destroy(it.e);
    if (ground.near_item == nid) ground.near_item.reset();
    grant_item(it.key, it.w, it.qty, seat);
}

bool valid_grant(const std::string& key, const ItemValue& w, std::optional<int> qty) {
    // A missing amount is fine and means that grant_item decides it; only a given one must be
    // positive.
    if (qty && *qty <= 0) return false;
    if (key == "gold") return true;
    if (key == "waffe") {
        const WeaponInst* wi = std::get_if<WeaponInst>(&w);
        return wi && weapon_def(wi->type) && wi->tier >= 0 && wi->tier <= TIER_MAX;
    }
    if (key == "schild" || key == "helm" || key == "brust") {
        const TierInst* t = std::get_if<TierInst>(&w);
        return t && t->tier >= 0 && t->tier <= TIER_MAX;
    }
    if (key == "utrank") {
        const std::string* c = std::get_if<std::string>(&w);
        return c && POTION_HEX.count(*c);
    }
    // Catalogue keys such as "utrank_" plus a colour are refused although they have an entry: a
    // potion has to arrive as "utrank" with the colour as its value.
    return key.rfind("utrank_", 0) != 0 && item_def(key) != nullptr;
}


bool grant_item(const std::string& key, const ItemValue& w, std::optional<int> qty, int seat) {
    // The seat range is tested before it is used as an index, and the player before it is
    // dereferenced below.
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P || !valid_grant(key, w, qty)) return false;
    Player& p = *players.seat[static_cast<size_t>(seat)].P;
    const std::string owner = seat_name(seat);
    const std::string who = owner_label(owner);
    // Returns true so that each branch can report its line and finish in one statement.
    auto granted = [&](int n, std::string line) {
        report({.kind = Ev::item_granted, .seat = seat, .amount = n, .text = std::move(line), .key = key});
        return true;
    };
    // The amount passed in is not used for gold. A roll of 5 at depth 2 with a goldmult of 1 gives
    // (5 + 5) * 1.3 = 13.
    if (key == "gold") {
        // The picker's own class decides the purse's bonus.
        int n = static_cast<int>(round_even((5 + ri(16)) * p.cls->goldmult * (1 + run.depth * 0.15)));
        add_gold(p, n);
        return granted(n, seat == 1 ? "P2 findet " + std::to_string(n) + " Gold." : "Du findest " + std::to_string(n) + " Gold.");
    }
    if (key == "waffe") {
        // valid_grant has already required a weapon here, so the fallback to fists is not reached.
        WeaponInst weapon = std::holds_alternative<WeaponInst>(w) ? std::get<WeaponInst>(w) : WeaponInst{"faust", 0};
        // With six weapons the find is turned into 30 gold, and the list stays as it is.
        if (p.weapons.size() >= 6) {
            add_gold(p, 30);
            return granted(1, wname(weapon) + " \u2014 kein Platz, " + who + " nimmt 30 Gold daf\u00fcr.");
        }
        p.weapons.push_back(weapon);
        prune_faust(p, owner);
        return granted(1, who + " bekommt: " + wname(weapon) + " (" + std::to_string(wdmg(weapon)) + " Schaden)");
    }
    // The fallback tier only arises for kinds that do not read it, since armour and shields
    // without a tier were refused above.
    const int tier = std::holds_alternative<TierInst>(w) ? std::get<TierInst>(w).tier : 2;
    if (key == "helm" || key == "brust") {
        std::optional<TierInst>& slot = key == "helm" ? p.armor.helm : p.armor.brust;
        const std::string teil = key == "helm" ? "Helm" : "Brustpanzer";
        // An equal tier counts as no improvement and is paid out as 15 gold.
        if (!slot || tier > slot->tier) {
            slot = TierInst{tier};
            return granted(1, who + " legt " + teil + " an (" + tier_part(tier) + ") \u2014 R\u00fcstung " + std::to_string(armor_points(p)));
        }
        add_gold(p, 15);
        return granted(1, who + "s R\u00fcstung ist besser \u2014 15 Gold daf\u00fcr.");
    }
    if (key == "schild") {
        if (!p.shield || tier > p.shield->tier) {
            p.shield = TierInst{tier};
            return granted(1, who + " r\u00fcstet Schild aus (" + tier_part(tier) + ")");
        }
        add_gold(p, 15);
        return granted(1, "Der Schild ist schlechter als deiner \u2014 15 Gold daf\u00fcr.");
    }
    if (key == "utrank") {
        const std::string colour = std::holds_alternative<std::string>(w) ? std::get<std::string>(w) : POTION_COLORS[0];
        // The inventory keeps potions under one key per colour, which is the form item_name and
        // the hotbar work with.
        inv_add(p, "utrank_" + colour, qty.value_or(1));
        game.hotbar_dirty = true;
        return granted(qty.value_or(1), "Aufgesammelt: " + item_name("utrank_" + colour));
    }
    // A fixed amount wins and draws no random number. Otherwise arrows come in rolled bundles and
    // anything else singly.
    int n = qty ? *qty : key == "pfeil" ? 4 + ri(3) : (key == "feuerpfeil" || key == "giftpfeil") ? 3 + ri(2) : 1;
    inv_add(p, key, n);
    std::string name = item_def(key) ? item_def(key)->name : key;
    game.hotbar_dirty = true;
    return granted(n, "Aufgesammelt: " + name + (n > 1 ? " \u00d7" + std::to_string(n) : ""));
}

std::string item_prompt() {
    if (!ground.near_item) return "";
    // Looked up by id each time, so an item that has gone since gives an empty prompt.
    const GroundItem* it = find_item(*ground.near_item);
    return it ? "[E]  " + item_label(it->key, it->w) + " aufheben" : "";
}

}  // namespace mv
