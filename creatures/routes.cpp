#include "creatures/routes.h"

#include <algorithm>

#include "core/furniture.h"
#include "core/player.h"
#include "creatures/monsters.h"

namespace mv {

CreatureRoutes creature_routes;

void cr_hit_creature(Monster& m, int dmg, bool magic, int seat) {
    if (creature_routes.hit_creature) return creature_routes.hit_creature(m, dmg, magic, seat);
    if (m.dying > 0) return;
    // Negative damage counts as 0, so a blow cannot heal.
    m.hp -= std::max(0, dmg);
    m.flash_t = 0.13;
    m.tint_t = 0;
    m.aggro = true;
    // After this `m` may no longer exist; callers that go on must look it up again by its net id.
    if (m.hp <= 0) cr_kill(m);
}

void cr_npc_hit(Monster& m, int dmg, glm::dvec2 src) {
    if (creature_routes.npc_hit) return creature_routes.npc_hit(m, dmg, src);
    if (m.dying > 0) return;
    m.hp -= std::max(0, dmg);
    m.aggro = true;
    if (m.hp <= 0) cr_kill(m);
}

void cr_kill(Monster& m) {
    if (creature_routes.kill) return creature_routes.kill(m);
    // Frees the record that `m` refers to, so nothing may read it after this call.
    remove_monster(m.net_id);
}

void cr_player_poison(int seat, double dur) {
    // Checked before the route is asked, so an installed function gets only a valid seat with a
    // player in it.
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P) return;
    if (creature_routes.player_poison) return creature_routes.player_poison(seat, dur);
    Player& p = *players.seat[static_cast<size_t>(seat)].P;
    p.poison_t = std::max(p.poison_t, dur);
}

void cr_player_burn(int seat, double dur) {
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P) return;
    if (creature_routes.player_burn) return creature_routes.player_burn(seat, dur);
    Player& p = *players.seat[static_cast<size_t>(seat)].P;
    p.burn_t = std::max(p.burn_t, dur);
}

// Without the doors' models the door simply stops counting as closed; it keeps its place in the
// list, which online play names it by.
void cr_smash_door(Door& d) {
    if (creature_routes.smash_door) return creature_routes.smash_door(d);
    if (d.destroyed) return;
    d.destroyed = true;
    d.open = true;
    engine::destroy(d.piv);
    // Comes last, once the door's flags have their new values.
    door_blocked_refresh();
}

void cr_burst(double x, double y, double z, const std::string& hexcol, int n, double spd) {
    if (creature_routes.burst) creature_routes.burst(x, y, z, hexcol, n, spd);
}

void cr_floater(double x, double y, double z, const std::string& text, const std::string& hexcol) {
    if (creature_routes.floater) creature_routes.floater(x, y, z, text, hexcol);
}

void cr_shake(float amp) {
    if (creature_routes.shake) creature_routes.shake(amp);
}

void cr_puff(double x, double y, double z) {
    if (creature_routes.puff) creature_routes.puff(x, y, z);
}

int cr_land_blow(Monster& m, int companion, PlayerRef ref, int dmg) {
    if (companion >= 0) {
        Monster* c = find_monster(companion);
        // A blow aimed at a companion who is dead or gone is lost; it does not pass on to the
        // player behind `ref`.
        if (!c || c->dying > 0) return -1;
        if (creature_routes.npc_take_companion) creature_routes.npc_take_companion(*c, dmg, m);
        else if ((c->hp -= dmg) <= 0) cr_kill(*c);
        return -1;
    }
    if (!target_damage(ref, dmg, m.t->name, Pos{m.x, m.z}, &m)) return -1;
    return seat_of_ref(ref);
}

}  // namespace mv
