/*
 * Turns a seat's attack input into timers, shots and damage. melee() branches by weapon: a bow
 * starts a draw that fire_arrow() releases, a bolt weapon shoots at once, and other weapons only
 * start a swing. update_attacks() must run each frame, since it counts the cooldowns down, grows
 * the draw and calls resolve_strike() when the swing's delay has passed. The seat's AttackState
 * links these steps, and pose_view_models() reads it to place the hands. Outcomes leave as events
 * through report().
 */
#include "combat/attacks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/art.h"
#include "assets/sounds.h"
#include "base/clock.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/events.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/level.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "engine/scene.h"
#include "items/catalogue.h"
#include "items/models.h"
#include "items/weapons.h"

namespace mv {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

// The second local player, on a pad, fights by simpler rules: its blow falls on the nearest
// creature only, rolls from the weapon alone, and its spells take no bonus from the staff's
// tier. Both grow with the first player's level, since its own kills feed the first player's.
struct AttackRules {
    bool full_roll;         // class bonus, half the level, overhead and bone factors in a blow
    bool cleave;            // a cleaving weapon reaches everything in its cone
    bool staff_fire_bonus;  // a staff strengthens the fire spell
    bool bolt_cost_by_magic;  // a bolt costs 3 mana, 5 from a weapon of magic 5 up
    double draw_rate, draw_max;  // the bow's draw per second, and how far it goes
    bool pad_bolt;  // a staff's bolt is the pad's own: a small fire ball of weapon damage plus magic
};
// Indexed by seat. The first row's draw may run to 1.3, but fire_arrow() caps it at 1.0, so the
// surplus adds no damage; the second row reaches 1.0 after 1 / 1.4 = 0.71 s.
constexpr AttackRules ATTACK_RULES[SEATS] = {
    {.full_roll = true, .cleave = true, .staff_fire_bonus = true, .bolt_cost_by_magic = false, .draw_rate = 1.0, .draw_max = 1.3, .pad_bolt = false},
    {.full_roll = false, .cleave = false, .staff_fire_bonus = false, .bolt_cost_by_magic = true, .draw_rate = 1.4, .draw_max = 1.0, .pad_bolt = true},
};

// An online partner in seat 1 plays by the first player's rules: it has a keyboard of its own.
const AttackRules& rules_of(const Seat& s) { return ATTACK_RULES[s.remote ? 0 : seat_index(s)]; }

// The level the seat's formulas use: a local second player fights at the first player's.
int fight_level(const Seat& s) {
    if (seat_index(s) == 1 && !s.remote && p1.P) return p1.P->level;
    return s.P->level;
}

// Every living creature in the swing's cone and reach (taller ones are reached a little further),
// nearest first; without cleave only the nearest.
std::vector<Monster*> strike_targets(const Seat& seat, const WeaponDef& wd, bool cleave) {
    const Player& p = *seat.P;
    const double fx = std::sin(seat.yaw * DEG), fz = std::cos(seat.yaw * DEG);
    std::vector<std::pair<double, Monster*>> found;
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        if (m->dying > 0 || hidden(*m)) continue;  // a swing never spends itself on what it cannot hit
        double dx = m->x - p.x, dz = m->z - p.z;
        double d = std::sqrt(dx * dx + dz * dz);
        // The test d <= 0 also guards the division. wd.cone is compared with the cosine of the
        // angle off the view direction, so 0.5 would allow 60 degrees to either side. A creature
        // of height 2 is reached 0.4 further.
        if (d <= 0 || d > wd.rng + 0.2 * m->t->h || (dx * fx + dz * fz) / d < wd.cone) continue;
        found.emplace_back(d, m.get());
    }
    // Creatures at equal distance keep their list order, so the choice of the nearest is
    // repeatable.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!(wd.cleave && cleave) && found.size() > 1) found.resize(1);
    std::vector<Monster*> out;
    for (auto& [d, m] : found) out.push_back(m);
    return out;
}

// The nova burns every living creature within 7 units.
void nova_hits(int seat, double x, double z, int dmg) {
    // Ids are gathered first because damage can remove creatures from the list being walked.
    std::vector<int> ids;
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->dying <= 0 && dist2(m->x, m->z, x, z) < 49.0) ids.push_back(m->net_id);
    for (int id : ids) {
        Monster* m = find_monster(id);
        if (!m) continue;
        apply_damage(*m, dmg, true, false, 0.22, seat);
        // Looked up again, as the hit may have killed or removed the creature. The maximum keeps a
        // longer burn: 5 s left stays 5, 1 s left becomes 3.
        if ((m = find_monster(id)) && m->dying <= 0) m->burn_t = std::max(m->burn_t, 3.0);
    }
}

bool can_attack(const Seat& s) { return in_state(State::play) && s.P && s.P->alive; }

void refuse(const Seat& s, std::string why) { report({.kind = Ev::refused, .seat = seat_index(s), .text = std::move(why)}); }

// The clamp keeps a tier outside the table from indexing past its ends.
double tier_factor(const WeaponInst& w) { return TIERS[static_cast<size_t>(std::clamp(w.tier, 0, TIER_MAX))].factor; }

bool has_any_arrow(const Player& p) {
    for (const std::string& a : ARROW_TYPES)
        if (inv_count(p, a) > 0) return true;
    return false;
}

// A player's shot: a camera-facing picture one unit along the aim from the eyes, lowered by
// `drop`, flying along the aim.
Projectile& player_shot(const Seat& seat, const std::string& image, glm::vec2 size, double drop, double speed, int dmg,
                        double life) {
    const Player& p = *seat.P;
    glm::dvec3 a = aim_dir(seat);
    Projectile s;
    s.own = true;
    s.seat = seat_index(seat);
    s.x = p.x + a.x;
    s.y = EYE - drop + a.y;
    s.z = p.z + a.z;
    s.vx = a.x * speed;
    s.vy = a.y * speed;
    s.vz = a.z * speed;
    s.dmg = dmg;
    s.life = life;
    s.e = engine::create(engine::Model::quad, level_root());
    engine::set_billboard(s.e, true);
    engine::set_unlit(s.e, true);
    engine::set_texture(s.e, art_tex(image));
    engine::set_scale(s.e, {size.x, size.y, 1.0f});
    engine::set_pos(s.e, {static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)});
    shots.projectiles.push_back(s);
    // Returns the stored element, not the local copy, so that callers can still set the fire and
    // poison flags on it. They do so at once, before another shot is added.
    return shots.projectiles.back();
}

// A swing that meets no creature may chip the first secret wall ahead.
void strike_wall(const Seat& seat, const WeaponDef& wd) {
    const Player& p = *seat.P;
    double fx = std::sin(seat.yaw * DEG), fz = std::cos(seat.yaw * DEG);
    // Walks the walls in list order, not by distance, and stops at the first one that fits, so one
    // swing chips at most one wall.
    for (size_t i = 0; i < level.secrets.size(); ++i) {
        const SecretWall& s = level.secrets[i];
        double wx = s.tx * TILE + TILE / 2, wz = s.tz * TILE + TILE / 2;
        double dx = wx - p.x, dz = wz - p.z;
        double d = std::sqrt(dx * dx + dz * dz);
        // Distance is measured to the tile's centre, hence the extra 2.2 of reach. The cone is
        // fixed at a cosine of 0.4, about 66 degrees to either side, whatever the weapon.
        if (d > wd.rng + 2.2 || d <= 0 || (dx * fx + dz * fz) / d < 0.4) continue;
        bool broke = hit_secret_wall(i, wd.key == "hammer" ? 3 : 1);
        report({.kind = Ev::wall_chipped, .seat = seat_index(seat), .id = static_cast<int>(i), .x = p.x + fx * 1.5,
                .z = p.z + fz * 1.5, .flag = broke});
        return;
    }
}

}  // namespace

double swing_progress(const Seat& s) { return s.attack.swing_t; }

bool bow_in_hand(const Seat& s) { return s.P && !s.P->weapons.empty() && cur_wdef(*s.P).bow; }

// Gives a unit vector, so multiplying it by a speed gives a velocity of that speed. Yaw 0 looks
// along +z and yaw 90 along +x; a positive pitch looks down, since y is the negated sine.
glm::dvec3 aim_dir(const Seat& s) {
    double yaw = s.yaw * DEG, pitch = s.pitch * DEG;
    return {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

void melee(Seat& s) {
    AttackState& at = s.attack;
    if (at.attack_t > 0 || !can_attack(s)) return;
    const WeaponDef& wd = cur_wdef(*s.P);
    if (wd.bow) {
        // Asks for arrows of any kind because fire_arrow() switches kinds when the chosen one has
        // run out. A draw of 0 or more means the string is being pulled; the cooldown starts only
        // when the arrow leaves.
        if (!has_any_arrow(*s.P)) refuse(s, "Keine Pfeile! Such welche in Truhen oder beim H\u00e4ndler.");
        else at.bow_draw = 0.0;
        return;
    }
    if (wd.bolt) {
        cast_weapon_bolt(s);
        return;
    }
    at.attack_t = wd.cd;
    at.swing_over = rnd() < 0.3;
    // The sign flips with each swing, overhead ones included, so sideways swings can come from
    // alternating sides.
    at.swing_side = -at.swing_side;
    at.swing_t = 0.0;
    // The blow falls after 16 % of the cooldown, but no sooner than 0.06 s: a cooldown of 0.5
    // gives 0.08 s, one of 0.3 gives 0.06 s instead of 0.048.
    at.strike_t = std::max(0.06, wd.cd * 0.16);
    s.lunge_p = 0.12;
    at.player_swing_t = 0.3;
    report({.kind = Ev::swing, .seat = seat_index(s)});
}

void fire_arrow(Seat& s) {
    AttackState& at = s.attack;
    double draw = at.bow_draw;
    // Cleared before the checks, so a release that comes to nothing still ends the draw. A
    // negative value means no draw was running.
    at.bow_draw = -1.0;
    if (!can_attack(s) || draw < 0) return;
    Player& p = *s.P;
    // The chosen kind ran out: the first kind still carried goes on the string.
    if (inv_count(p, p.arrow_type) <= 0)
        for (const std::string& a : ARROW_TYPES)
            if (inv_count(p, a) > 0) {
                p.arrow_type = a;
                break;
            }
    // Fails when no kind is left; nothing has been spent and no cooldown set by then.
    if (!inv_take(p, p.arrow_type)) return;
    game.hotbar_dirty = true;
    const WeaponInst w = cur_w(p);
    at.attack_t = cur_wdef(p).cd;
    at.swing_t = 0.0;
    // Even a short tap counts as a draw of 0.15. With tier factor 1 and level 4, that tap does 10
    // + 2 = 12 damage and a full draw 24 + 2 = 26, while the speed rises from 16.65 to 26.
    double d = std::clamp(draw, 0.15, 1.0);
    int dmg = static_cast<int>((8 + 16 * d) * tier_factor(w)) + fight_level(s) / 2;
    const std::string& kind = p.arrow_type;
    const char* image = kind == "feuerpfeil" ? "pfeil_proj_f" : kind == "giftpfeil" ? "pfeil_proj_g" : "pfeil_proj";
    Projectile& shot = player_shot(s, image, {0.7f, 0.24f}, 0.25, 15 + 11 * d, dmg, 2.2);
    shot.feuer = shot.bodenfeuer = kind == "feuerpfeil";
    shot.gift = kind == "giftpfeil";
    report({.kind = Ev::shot, .seat = seat_index(s), .text = "pfeil", .x = p.x, .z = p.z});
}

// Needs a seat with a player. The cooldown is not tested here; melee() does that, and checks that
// the player is alive, before calling.
void cast_weapon_bolt(Seat& s) {
    Player& p = *s.P;
    const WeaponDef& wd = cur_wdef(p);
    if (!wd.bolt) return;
    const Bolt& b = *wd.bolt;
    // Under the pad's rule a weapon of magic 4 costs 3 mana and one of magic 5 costs 5; otherwise
    // the bolt's own cost holds.
    const int cost = rules_of(s).bolt_cost_by_magic ? (wd.magic < 5 ? 3 : 5) : b.cost;
    if (p.mp < cost) {
        refuse(s, "Nicht genug Mana (" + std::to_string(cost) + " n\u00f6tig)!");
        return;
    }
    p.mp -= cost;
    s.attack.attack_t = wd.cd;
    s.attack.swing_t = 0.0;
    if (rules_of(s).pad_bolt) {
        player_shot(s, "feuerball", {0.5f, 0.5f}, 0.3, 16.0, wdmg(cur_w(p)) + wd.magic, 2.2);
    } else {
        // The tier scales the bolt's base damage and the level is added whole: base 10, factor 1.5
        // and level 3 give 15 + 3 = 18.
        int dmg = static_cast<int>(b.dmg * tier_factor(cur_w(p))) + fight_level(s);
        Projectile& shot = player_shot(s, b.tex, {0.55f, 0.55f}, 0.3, b.spd, dmg, 2.5);
        shot.feuer = b.tex == "feuerball";
    }
    glm::dvec3 a = aim_dir(s);
    report({.kind = Ev::shot, .seat = seat_index(s), .text = "bolt", .x = p.x + a.x * 1.2, .z = p.z + a.z * 1.2});
}

void cast_fire(Seat& s) {
    // The spell has its own timer and ignores attack_t, so it can be cast while the weapon is
    // still cooling down.
    if (s.attack.fire_t > 0 || !can_attack(s)) return;
    Player& p = *s.P;
    if (p.mp < 8) {
        refuse(s, "Nicht genug Mana!");
        return;
    }
    p.mp -= 8;
    s.attack.fire_t = 0.7;
    const WeaponInst w = cur_w(p);
    const WeaponDef& wd = cur_wdef(p);
    // A weapon of magic 4 at tier 2 adds 4 + 3 * 2 = 10; a weapon without magic adds nothing.
    int staff = wd.magic && rules_of(s).staff_fire_bonus ? wd.magic + 3 * w.tier : 0;
    Projectile& shot = player_shot(s, "feuerball", {0.65f, 0.65f}, 0.3, 15.0, p.cls->fire + 2 * fight_level(s) + staff, 2.5);
    shot.feuer = true;
    report({.kind = Ev::shot, .seat = seat_index(s), .text = "feuer", .x = p.x, .z = p.z});
}

// Costs a scroll instead of mana and has no cooldown, so the number of scrolls carried is the
// limit.
void cast_nova(Seat& s) {
    if (!in_state(State::play) || !s.P) return;
    Player& p = *s.P;
    if (!inv_take(p, "nova")) {
        refuse(s, "Du hast keine Schriftrolle!");
        return;
    }
    game.hotbar_dirty = true;
    report({.kind = Ev::nova, .seat = seat_index(s), .x = p.x, .z = p.z});
    // At level 5 each creature caught takes 30 + 15 = 45 before whatever apply_damage() makes of
    // it.
    nova_hits(seat_index(s), p.x, p.z, 30 + 3 * fight_level(s));
}

void equip_weapon(Seat& s, int idx) {
    Player& p = *s.P;
    // Choosing the weapon already in hand changes nothing and costs no delay. The player must
    // exist; the index may be out of range.
    if (idx == p.wi || idx < 0 || idx >= static_cast<int>(p.weapons.size())) return;
    p.wi = idx;
    // A swap delays the next attack by at least 0.25 s but never shortens a running cooldown: 0.8
    // s left stays 0.8.
    s.attack.attack_t = std::max(s.attack.attack_t, 0.25);
    game.hotbar_dirty = true;
    report({.kind = Ev::equipped, .seat = seat_index(s), .id = idx});
}

void cycle_weapon(Seat& s) {
    // With fewer than two weapons there is nothing to cycle, and the return also keeps an empty
    // list from reaching the modulo.
    if (!s.P || s.P->weapons.size() < 2) return;
    equip_weapon(s, (s.P->wi + 1) % static_cast<int>(s.P->weapons.size()));
}

void start_block(Seat& s) {
    if (!s.P || (!s.P->shield && block_rule(s).needs_shield)) return;
    s.attack.blocking = true;
    // Keeps the world time at which the block began, so its age can be worked out from
    // run.world_t.
    s.attack.block_t0 = run.world_t;
}

void stop_block(Seat& s) { s.attack.blocking = false; }

void cycle_arrow(Seat& s) {
    if (!bow_in_hand(s)) {
        refuse(s, "Pfeilart wechseln geht nur mit dem Bogen in der Hand.");
        return;
    }
    Player& p = *s.P;
    auto it = std::find(ARROW_TYPES.begin(), ARROW_TYPES.end(), p.arrow_type);
    size_t from = it == ARROW_TYPES.end() ? 0 : static_cast<size_t>(it - ARROW_TYPES.begin());
    // Starts with the kind after the current one and tries the current one last. Plain arrows are
    // accepted even with none carried, while other kinds must be in the inventory. An unknown
    // current kind counts as index 0.
    for (size_t k = 1; k <= ARROW_TYPES.size(); ++k) {
        const std::string& a = ARROW_TYPES[(from + k) % ARROW_TYPES.size()];
        if (a == "pfeil" || inv_count(p, a) > 0) {
            p.arrow_type = a;
            break;
        }
    }
    report({.kind = Ev::arrow_chosen, .seat = seat_index(s), .text = p.arrow_type});
}

void update_attacks(Seat& s, double dt) {
    AttackState& at = s.attack;
    // Without a living player the timers are cleared and a pending draw or blow is dropped, so a
    // swing begun before death never lands.
    if (!s.P || !s.P->alive) {
        at.attack_t = at.fire_t = at.player_swing_t = 0.0;
        at.bow_draw = -1.0;
        at.strike_t = -1.0;
        return;
    }
    at.attack_t = std::max(0.0, at.attack_t - dt);
    at.fire_t = std::max(0.0, at.fire_t - dt);
    at.player_swing_t = std::max(0.0, at.player_swing_t - dt);
    if (at.bow_draw >= 0) {
        const AttackRules& r = rules_of(s);
        // Changing to another weapon cancels the draw, so no arrow can be released from it.
        at.bow_draw = bow_in_hand(s) ? std::min(r.draw_max, at.bow_draw + r.draw_rate * dt) : -1.0;
    }
    // The swing animation takes 55 % of the cooldown, at least 0.2 s: a cooldown of 1.0 gives 0.55
    // s, one of 0.3 gives 0.2 s.
    at.swing_t = std::min(1.0, at.swing_t + dt / std::max(0.2, cur_wdef(*s.P).cd * 0.55));
    // A negative strike_t means no blow is pending. With 0.08 s to go and frames of 0.03 s it
    // reaches -0.01 on the third frame and strikes; staying negative, it cannot strike twice.
    if (at.strike_t >= 0) {
        at.strike_t -= dt;
        if (at.strike_t < 0) resolve_strike(s);
    }
}

// Targets, weapon and view direction are read when the blow falls, not when the swing began, so a
// creature that has stepped out of the cone by then is missed.
void resolve_strike(Seat& s) {
    if (!s.P) return;
    const Player& p = *s.P;
    const AttackState& at = s.attack;
    const WeaponDef& wd = cur_wdef(p);
    const AttackRules& rules = rules_of(s);
    std::vector<Monster*> targets = strike_targets(s, wd, rules.cleave);
    if (targets.empty()) {
        strike_wall(s, wd);
        return;
    }
    // Deaths change the creature list, so the targets are named by their ids from here on.
    std::vector<int> ids;
    for (Monster* m : targets) ids.push_back(m->net_id);
    bool any_crit = false;
    for (int id : ids) {
        Monster* m = find_monster(id);
        // An earlier hit in this same swing may have killed or removed this one.
        if (!m || m->dying > 0) continue;
        int dmg = rules.full_roll ? player_dmg(p) : wdmg(cur_w(p)) + ri(3) + (p.str_t > 0 ? 5 : 0);
        // Rolled for each target separately, so one sweep can mix critical and normal hits.
        bool crit = rnd() < wd.crit;
        if (crit) dmg *= 2;
        // Fractions are cut after each factor, so the order matters: 15 doubled is 30, overhead
        // makes 34.5, cut to 34, and a bone factor of 1.5 then gives 51.
        if (rules.full_roll && at.swing_over) dmg = static_cast<int>(dmg * 1.15);
        if (rules.full_roll && m->t->bone && wd.bone != 1.0) dmg = static_cast<int>(dmg * wd.bone);
        any_crit |= crit;
        apply_damage(*m, dmg, false, crit, 0.22 + wd.stagger + (at.swing_over ? 0.14 : 0.0), seat_index(s));
    }
    // The amount is the number of targets picked, including one that was gone before its turn.
    report({.kind = Ev::strike, .seat = seat_index(s), .id = at.swing_over ? 1 : 0, .amount = static_cast<int>(ids.size()),
            .flag = any_crit});
}

namespace {

// Where a seat's weapon hand and shield sit in its view: the second player's, in its narrower half
// of the window, a little further in and lower. `hand` moves every pose but the bow's, which
// moves by `bow`.
struct HandPlace {
    glm::dvec3 hand, bow;
    double bob_x, bob_y;
    glm::vec3 shield_rest, shield_up;
};
const HandPlace HANDS[SEATS] = {
    {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.015, 0.02, {-0.5f, -0.42f, 0.8f}, {-0.16f, -0.3f, 0.62f}},
    {{-0.08, -0.02, 0.01}, {-0.08, -0.06, 0.02}, 0.012, 0.016, {-0.38f, -0.44f, 0.78f}, {-0.12f, -0.31f, 0.62f}},
};

}  // namespace

void pose_view_models(Seat& s, double dt) {
    const HandPlace& hp = HANDS[seat_index(s)];
    const bool active = s.P && s.P->alive;
    engine::set_enabled(s.rig.weapon_root, active);
    engine::set_enabled(s.rig.shield_root, active && s.P->shield.has_value());
    // Hidden anew each frame; the slash lambda below shows it again while a swing is young enough.
    engine::set_enabled(s.rig.slash_e, false);
    if (!active) {
        if (engine::alive(s.bow_arrow_e)) engine::set_enabled(s.bow_arrow_e, false);
        return;
    }
    const AttackState& attack = s.attack;
    const WeaponDef& wd = cur_wdef(*s.P);
    const double tt = std::min(1.0, attack.swing_t);
    // Rises from 0 to 1 and falls back to 0 over the swing. The exponent puts the peak at about 40
    // % of the time, so the weapon goes out fast and returns more slowly.
    const double swp = std::sin(std::pow(tt, 0.75) * std::numbers::pi);
    const double bx = std::sin(s.walk_cycle) * hp.bob_x, by = std::fabs(std::cos(s.walk_cycle)) * hp.bob_y;
    auto v3 = [](double x, double y, double z) { return glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)); };
    auto at_hand = [&](glm::dvec3 off, double x, double y, double z) { return v3(x + off.x, y + off.y, z + off.z); };
    engine::Entity w = s.rig.weapon_root;
    auto slash = [&](double roll, glm::dvec3 at) {
        // The streak fades from 0.6 opacity to nothing at 55 % of the swing; at 0.275 it stands at
        // 0.3.
        if (tt >= 0.55) return;
        engine::set_enabled(s.rig.slash_e, true);
        engine::set_color(s.rig.slash_e, {1.0f, 1.0f, 1.0f, static_cast<float>(0.6 * (1.0 - tt / 0.55))});
        engine::set_rot(s.rig.slash_e, {0.0f, 0.0f, static_cast<float>(roll)});
        engine::set_pos(s.rig.slash_e, glm::vec3(at));
    };
    if (wd.bow) {
        // Both the idle value of -1 and any draw past 1 are brought into range, giving a resting
        // or a fully drawn pose.
        double dr = std::clamp(attack.bow_draw, 0.0, 1.0);
        engine::set_rot(w, v3(6, -18 - 6 * dr, 4));
        engine::set_pos(w, at_hand(hp.bow, 0.42 + bx - 0.1 * dr, -0.36 + by, 0.8 - 0.12 * dr - 0.1 * swp));
        if (engine::alive(s.bow_string_e)) {
            glm::vec3 at = engine::pos(s.bow_string_e);
            engine::set_pos(s.bow_string_e, {at.x, at.y, static_cast<float>(-0.135 - 0.14 * dr)});
        }
        if (engine::alive(s.bow_arrow_e)) {
            glm::vec3 at = engine::pos(s.bow_arrow_e);
            // Uses the same offset as the string, from -0.135 at rest to -0.275 at full draw, so
            // the arrow stays on it.
            engine::set_pos(s.bow_arrow_e, {at.x, at.y, static_cast<float>(-0.135 - 0.14 * dr)});
            engine::set_enabled(s.bow_arrow_e, attack.bow_draw >= 0);
        }
    } else if (wd.bolt) {
        engine::set_rot(w, v3(8 - 32 * swp, -8, 14 - 8 * swp));
        engine::set_pos(w, at_hand(hp.hand, 0.5 + bx, -0.42 + by + 0.04 * swp, 0.85 - 0.16 * swp));
    } else if (attack.swing_over) {
        engine::set_rot(w, v3(8 + 120 * swp, -4, 4));
        engine::set_pos(w, at_hand(hp.hand, 0.42 + bx, -0.42 + by - 0.14 * swp, 0.85 + 0.22 * swp));
        slash(90.0, {0.0, 0.35 - 0.9 * tt, 1.0});
    } else {
        // Slower weapons sweep wider: a cooldown of 0.8 gives 1.36, and from about 1.33 s on the
        // arc stays at 1.6.
        double side = attack.swing_side, arc = 1 + std::min(0.6, 0.45 * wd.cd);
        engine::set_rot(w, v3(8 + 70 * arc * swp, -8 - 28 * side * swp, 14 - 48 * side * swp));
        engine::set_pos(w, at_hand(hp.hand, 0.5 + bx + 0.12 * side * swp, -0.42 + by - 0.06 * swp, 0.85 + 0.2 * swp));
        slash(side * (60 - 220 * tt), {side * (0.35 - 1.1 * tt), -0.02, 1.0});
    }
    glm::vec3 target = attack.blocking ? hp.shield_up : hp.shield_rest;
    glm::vec3 at = engine::pos(s.rig.shield_root);
    // Covers a share of the remaining way each frame, a sixth at 60 frames per second, so the
    // shield glides between its poses. The cap of 1 stops a frame longer than 0.1 s from
    // overshooting.
    engine::set_pos(s.rig.shield_root, at + (target - at) * static_cast<float>(std::min(1.0, dt * 10.0)));
}

}  // namespace mv
