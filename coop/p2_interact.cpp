/*
 * Picks the one thing in the world the second player can act on and carries the action out. The
 * choice is a scan over the item, furniture and creature lists that keeps a running nearest
 * candidate. Acting runs the same scan anew and dispatches on the kind string of its result,
 * handing the index to the function for that kind. No target is kept between calls, so an index is
 * good only until the lists change.
 */
#include "coop/p2_interact.h"

#include "base/util.h"
#include "core/furniture.h"
#include "core/player.h"
#include "creatures/companions.h"
#include "creatures/monsters.h"
#include "creatures/trial.h"
#include "dungeon/doors.h"
#include "items/catalogue.h"
#include "items/deathbox.h"
#include "items/ground.h"
#include "ui/dialogue.h"
#include "ui/shop.h"

namespace mv {

namespace {

// Squared reaches, in the order a tie is decided.
constexpr double P2_ITEM_REACH2 = 5.5, P2_CHEST_REACH2 = 8.0, P2_DOOR_REACH2 = 10.0, P2_TRADER_REACH2 = 9.0,
                 P2_SHRINE_REACH2 = 5.5, P2_COMP_REACH2 = 9.0;

// A running minimum over squared distances from (x, z); best_d2 has a meaning only once best is
// set.
struct Nearest {
    double x, z;
    std::optional<P2Target> best;
    double best_d2 = 0.0;
    // A strict comparison: the kind offered first keeps a tie.
    void offer(double ox, double oz, double reach2, P2Target t) {
        const double d2 = dist2(x, z, ox, oz);
        // The reach is exclusive: an item at squared distance 5.5 is out. A door at 6 loses to a
        // chest at 4, although the door's reach is wider.
        if (d2 >= reach2 || (best && d2 >= best_d2)) return;
        best = std::move(t);
        best_d2 = d2;
    }
};

}  // namespace

std::optional<P2Target> p2_interact_target() {
    if (!p2_active()) return std::nullopt;
    const Player& p = *players.seat[1].P;
    if (int b = nearest_death_box("P2"); b >= 0)
        return P2Target{"box", b,
                        death_boxes.list[static_cast<size_t>(b)].owner == "P2" ? "Deine Seelenkiste bergen" : "Seelenkiste aufnehmen"};
    Nearest n{p.x, p.z, std::nullopt, 0.0};
    // An item is named by its nid, not by its place in the list as chests and doors are;
    // p2_interact passes on whichever it gets.
    for (const GroundItem& it : ground.items) n.offer(it.x, it.z, P2_ITEM_REACH2, {"item", it.nid, item_label(it.key, it.w) + " aufheben"});
    for (size_t i = 0; i < furniture.chests.size(); ++i) {
        const Chest& c = furniture.chests[i];
        if (!c.opened) n.offer(c.x, c.z, P2_CHEST_REACH2, {"chest", static_cast<int>(i), "Truhe \u00f6ffnen"});
    }
    for (size_t i = 0; i < furniture.doors.size(); ++i) {
        const Door& d = furniture.doors[i];
        // An open door stays a candidate so that it can be shut again; only a destroyed one drops
        // out.
        if (!d.destroyed)
            n.offer(d.x, d.z, P2_DOOR_REACH2, {"door", static_cast<int>(i), d.open ? "T\u00fcr schlie\u00dfen" : "T\u00fcr \u00f6ffnen"});
    }
    if (furniture.trader && !shop_panel.shop_open)
        n.offer(furniture.trader->x, furniture.trader->z, P2_TRADER_REACH2, {"trader", 0, "Mit dem H\u00e4ndler handeln"});
    for (size_t i = 0; i < furniture.shrines.size(); ++i) {
        const Shrine& s = furniture.shrines[i];
        if (!s.used) n.offer(s.x, s.z, P2_SHRINE_REACH2, {"shrine", static_cast<int>(i), "Schrein ber\u00fchren (PR\u00dcFUNG!)"});
    }
    if (!dialog_panel.dialog_open)
        for (int id : creatures.companions) {
            const Monster* c = find_monster(id);
            // An id that resolves to no creature is passed over, as is a creature that is dying or
            // has no hit points left.
            if (!c || c->dying > 0 || c->hp <= 0) continue;
            n.offer(c->x, c->z, P2_COMP_REACH2,
                    {"comp", id, c->joined ? "Mit deinem Gef\u00e4hrten reden" : "Mit dem Gefangenen reden"});
        }
    return n.best;
}

bool p2_interact() {
    const std::optional<P2Target> t = p2_interact_target();
    if (!t) return false;
    // Only the box passes on its own result; for the other kinds true means that a target existed,
    // whatever the called function made of it.
    if (t->kind == "box") return interact_death_box("P2");
    if (t->kind == "item") pickup_item(t->index, 1);
    else if (t->kind == "chest") open_chest(furniture.chests[static_cast<size_t>(t->index)], 1);
    else if (t->kind == "door") toggle_door(furniture.doors[static_cast<size_t>(t->index)], 1);
    else if (t->kind == "trader") open_shop("P2");
    else if (t->kind == "shrine") use_shrine(t->index, "P2");
    else if (Monster* c = find_monster(t->index)) {
        if (c->joined) talk_companion(*c);
        else open_dialog(*c, "P2");
    }
    return true;
}

}  // namespace mv
