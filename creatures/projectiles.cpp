/*
 * Runs everything in `shots`: flying shots, ground fires and shockwave rings, each made by a spawn
 * function and then moved, tested and removed by its own update. Shots and rings hurt players
 * through target_damage, while other effects go through the cr_ routes. A blow may end the level
 * and empty these lists in the middle of an update, so the loops copy what they need beforehand
 * and check the list size afterwards before touching an element again.
 */
#include "creatures/projectiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/art.h"
#include "assets/sounds.h"
#include "assets/textures.h"
#include "base/clock.h"
#include "base/random.h"
#include "base/util.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/game.h"
#include "core/events.h"
#include "core/grid.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/routes.h"

namespace mv {

Shots shots;

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

glm::vec3 f3(double x, double y, double z) { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }

bool floor_at(double x, double z) {
    Tile t = tile_at(x, z);
    return is_floor(t.x, t.z);
}

// A creature's shot flies level from the shooter toward the player; one standing right on the
// shooter gets it along the shooter's facing rather than along no direction at all.
void creature_shot(const Monster& m, std::optional<PlayerRef> target, const char* image, glm::vec2 size, double y,
                   double speed, int dmg, double life, bool brand) {
    Pos p;
    if (target) {
        p = player_xy(target);
    } else {
        PlayerChoice c = nearest_player(m.x, m.z);
        p = {c.x, c.z};
    }
    // The aim is taken once, at launch; the shot does not follow its target afterwards. With dx 3,
    // dz 4 and speed 11 the velocity becomes 6.6 and 8.8.
    double dx = p.x - m.x, dz = p.z - m.z;
    double len = std::sqrt(dx * dx + dz * dz);
    if (len < 1e-9) {
        double f = m.face * std::numbers::pi / 180.0;
        dx = std::sin(f);
        dz = std::cos(f);
        len = 1.0;
    }
    Projectile s;
    s.x = m.x;
    s.y = y;
    s.z = m.z;
    s.vx = dx / len * speed;
    s.vz = dz / len * speed;
    s.dmg = dmg;
    s.life = life;
    s.brand = brand;
    // Hung under the level's root, so the picture goes with the level even if the shot is still
    // flying.
    s.e = engine::create(engine::Model::quad, level_root());
    engine::set_billboard(s.e, true);
    engine::set_unlit(s.e, true);
    engine::set_texture(s.e, art_tex(image));
    engine::set_scale(s.e, {size.x, size.y, 1.0f});
    engine::set_pos(s.e, f3(s.x, s.y, s.z));
    shots.projectiles.push_back(s);
}

// A creature's shot reaching a player: the seats in order, else the online partner; companions
// and other creatures are flown over.
bool creature_shot_hits(const Projectile& s) {
    for (int seat = 0; seat < SEATS; ++seat) {
        if (!seat_active(seat)) continue;
        const Player& p = *players.seat[static_cast<size_t>(seat)].P;
        // Only the distance on the ground counts, under 1 unit; the shot's height plays no part.
        if (dist2(s.x, s.z, p.x, p.z) >= 1.0) continue;
        // A blow without effect starts no burning, but the shot is used up either way.
        if (target_damage(ref_of_seat(seat), s.dmg, "Ein Geschoss", Pos{s.x, s.z}) && s.brand) cr_player_burn(seat, 4.0);
        return true;
    }
    if (net_peer_alive()) {
        Pos p = player_xy(PlayerRef::NET_PROXY);
        if (dist2(s.x, s.z, p.x, p.z) < 1.0) {
            target_damage(PlayerRef::NET_PROXY, s.dmg, "Ein Geschoss");
            return true;
        }
    }
    return false;
}

// A player's shot reaching a creature: the first living one in list order, companions and the
// dummy included.
bool player_shot_hits(const Projectile& s) {
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        if (m->dying > 0 || dist2(s.x, s.z, m->x, m->z) >= 1.1) continue;
        // Kept before the blow, because the record may be destroyed by it and `m` must not be read
        // afterwards.
        const int id = m->net_id;
        cr_hit_creature(*m, s.dmg, true, s.seat);
        // The hit may have killed it, split it or turned it: ask for it anew.
        if (Monster* hit = find_monster(id); hit && hit->dying <= 0) {
            // The longer time wins, so a new hit refreshes a burn but never shortens one or adds
            // to it.
            if (s.feuer) hit->burn_t = std::max(hit->burn_t, 3.0);
            if (s.gift) hit->pois_t = std::max(hit->pois_t, 4.0);
        }
        // Leaving at once is required as well as meant: the hit may have added or removed
        // creatures, which would break the running loop over the list.
        return true;
    }
    return false;
}

engine::Entity flat(engine::Entity parent, engine::Model model, double y, double size, glm::vec4 col,
                    engine::Texture tex = {}) {
    engine::Entity e = engine::create(model, parent);
    engine::set_pos(e, f3(0, y, 0));
    engine::set_scale(e, f3(size, 1.0, size));
    engine::set_color(e, col);
    engine::set_unlit(e, true);
    if (tex) engine::set_texture(e, tex);
    return e;
}

void afflict_ground(const GroundFire& f) {
    // Slightly inside the drawn patch: a fire of radius 1.3 reaches 1.235 units, a puddle of 2.4
    // reaches 2.28. The square is compared with dist2, which saves a root per creature.
    const double r2 = (0.95 * f.rad) * (0.95 * f.rad);
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        if (m->dying > 0 || m->t->fly || m->t->champ || dist2(m->x, m->z, f.x, f.z) >= r2) continue;
        if (f.gift) m->pois_t = std::max(m->pois_t, 4.0);
        else m->burn_t = std::max(m->burn_t, 3.0);
    }
    // A jump carries a player over the flames.
    for (int seat = 0; seat < SEATS; ++seat) {
        const Seat& st = players.seat[static_cast<size_t>(seat)];
        // Remote seats are left out here, as is a player more than 0.25 above the floor.
        if (!seat_active(seat) || st.remote || st.p_y > 0.25 || dist2(st.P->x, st.P->z, f.x, f.z) >= r2) continue;
        if (f.gift) cr_player_poison(seat, 4.0);
        else cr_player_burn(seat, 3.0);
    }
}

// One local player against one ring: warned, hit and pushed, or spared in the air for good.
void ring_meets(Schockwelle& w, Seat& s, bool& hit, bool first) {
    const Player& p = *s.P;
    const double d = std::sqrt(dist2(p.x, p.z, w.x, w.z));
    // Warns the first player once, while the ring is still inside his distance and less than 1.8
    // away. At 6 units a second that is at most 0.3 seconds before it reaches him, and the hit
    // band starts 1 unit earlier still.
    if (first && !w.warned1 && !hit && w.r > 0 && w.r < d && d - w.r < 1.8) {
        w.warned1 = true;
        cr_floater(p.x, EYE + s.p_y + 0.6, p.z, "\u2b06 SPRING!", "#ffd23a");
        sfx("windup", 0.4);
    }
    // The band is 1 unit to either side of the ring, which passes a standing player in about a
    // third of a second. Being in the air does not set `hit`, so a player who lands while the ring
    // is still within the band is struck.
    if (hit || s.p_y > 0.25 || std::abs(d - w.r) >= 1.0) return;
    // Set before the blow: each ring gets one try at a player, whether or not it has an effect,
    // and `hit` lives in a list that the blow may empty.
    hit = true;
    const PlayerRef ref = first ? PlayerRef::none : PlayerRef::P2_PROXY;
    // The outward push of 1.8 units is worked out before the damage, since the ring may be gone
    // after it. For the same reason the player pointer is tested again before the push.
    const double px = (p.x - w.x) / std::max(d, 1e-9) * 1.8, pz = (p.z - w.z) / std::max(d, 1e-9) * 1.8;
    if (target_damage(ref, w.dmg, "Die Schockwelle", Pos{w.x, w.z}) && d > 0.1 && s.P) move_xz_p(s, px, pz);
}

}  // namespace

// Half the depth is added rounded down, so depth 5 gives 2 more damage. The last argument lets the
// bolt set its victim burning.
void bolt_from(const Monster& m, const RangedDef& rngd, std::optional<PlayerRef> target) {
    creature_shot(m, target, "feuerball", {0.55f, 0.55f}, 1.4, rngd.spd, rngd.dmg + run.depth / 2, 3.0, true);
    sfx("fire", 0.5);
}

void boss_bolt(const Monster& m, std::optional<PlayerRef> target) {
    creature_shot(m, target, "schattenblitz", {0.75f, 0.75f}, 2.0, 11.0, 12 + run.depth, 3.5, false);
}

void jaeger_arrow(const Monster& m, std::optional<PlayerRef> target) {
    creature_shot(m, target, "pfeil_proj", {0.7f, 0.24f}, 1.7, 16.0, 9 + run.depth / 2, 2.5, false);
    sfx("twang", 0.7);
}

// Works in two passes: first every shot flies and is tested, then the ended ones burst, light
// their fires and are erased. Indices stay stable during the first pass because nothing is removed
// in it.
void update_projectiles(double dt) {
    // Hits may spawn (a split slime) or kill; the list itself grows only from other updates, but
    // every access goes by index all the same.
    const size_t n = shots.projectiles.size();
    std::vector<size_t> ended;
    for (size_t i = 0; i < n; ++i) {
        Projectile& s = shots.projectiles[i];
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.z += s.vz * dt;
        s.life -= dt;
        engine::set_pos(s.e, f3(s.x, s.y, s.z));
        bool done = s.life <= 0 || !floor_at(s.x, s.z) || s.y < 0.06 || s.y > WALL_H - 0.06;
        if (!done) {
            // The tests get a copy, because a hit that ends the level destroys the list element
            // while they are still using it.
            const Projectile copy = s;
            done = copy.own ? player_shot_hits(copy) : creature_shot_hits(copy);
            if (shots.projectiles.size() < n) return;  // a hit ended the level: its shots are gone
        }
        if (done) ended.push_back(i);
    }
    for (size_t i : ended) {
        const Projectile s = shots.projectiles[i];
        cr_burst(s.x, s.y, s.z, s.own ? "#ff8820" : "#7a3aaa", 6, 3.0);
        if (s.bodenfeuer) {
            // An online guest's fire is its host's to light: it only reports where.
            if (run.guest) report({.kind = Ev::ground_fire, .seat = s.seat, .x = round_to(s.x, 2), .z = round_to(s.z, 2)});
            else spawn_ground_fire(s.x, s.z);
        }
        engine::destroy(s.e);
    }
    // Erased from the back, so the remaining indices stay right: with 1 and 3 ended, taking out 3
    // first leaves 1 where it was.
    for (size_t k = ended.size(); k-- > 0;) shots.projectiles.erase(shots.projectiles.begin() + static_cast<long>(ended[k]));
}

bool spawn_ground_fire(double x, double z, double dauer, bool gift) {
    // A shot that ended by leaving the floor is still at that spot, so it lights nothing.
    if (!floor_at(x, z)) return false;
    GroundFire f;
    f.x = x;
    f.z = z;
    f.t = dauer;
    f.gift = gift;
    f.rad = gift ? 2.4 : 1.3;
    // An empty root for all the pieces, so the update can scale or destroy the patch through one
    // entity.
    f.e = engine::create(engine::Model::none, level_root());
    engine::set_pos(f.e, f3(x, 0, z));
    // Where the bubbles sit and how the flames lean is only for the eye: the effects stream.
    if (gift) {
        // Each layer lies 0.01 above the one before, so the flat discs do not flicker through each
        // other.
        flat(f.e, engine::Model::disc, 0.02, 2.1 * f.rad, C("#1e3a16", 0.92f));
        flat(f.e, engine::Model::disc, 0.03, 1.55 * f.rad, C("#3f7a26", 0.95f));
        flat(f.e, engine::Model::disc, 0.04, 0.9 * f.rad, C("#7ad83a", 0.9f));
        flat(f.e, engine::Model::disc, 0.05, 2.4 * f.rad, C("#8affa0", 0.35f), glow_tex());
        for (int i = 0; i < 9; ++i) {
            Bubble b;
            // At most 2.04 from the centre, within the 2.28 that poisons.
            double a = fx_rr(0, TAU), d = fx_rr(0.2, 0.85 * f.rad);
            b.bx = std::cos(a) * d;
            b.bz = std::sin(a) * d;
            b.phase = fx_rr(0, 6.28);
            b.rate = fx_rr(1.4, 2.4);
            b.e = engine::create(engine::Model::sphere, f.e);
            engine::set_color(b.e, C("#9aff5a", 0.85f));
            engine::set_unlit(b.e, true);
            engine::set_scale(b.e, static_cast<float>(fx_rr(0.12, 0.3)));
            engine::set_pos(b.e, f3(b.bx, 0.05, b.bz));
            f.blobs.push_back(b);
        }
        sfx("drink", 0.4);
    } else {
        flat(f.e, engine::Model::disc, 0.03, 2.2, C("#ff7a20", 0.55f), glow_tex());
        for (int i = 0; i < 4; ++i) {
            // A quarter turn apart, each shifted by up to 0.6 radians; that is less than the
            // quarter turn, so the flames keep their order around the patch.
            double a = i * std::numbers::pi / 2 + fx_rr(0, 0.6);
            engine::Entity fl = engine::create(engine::Model::quad, f.e);
            engine::set_pos(fl, f3(std::sin(a) * 0.45, 0.22, std::cos(a) * 0.45));
            engine::set_rot(fl, {0.0f, static_cast<float>(a * 180.0 / std::numbers::pi), 0.0f});
            engine::set_scale(fl, f3(0.3, 0.45, 1.0));
            engine::set_color(fl, C("#ffa030", 0.85f));
            engine::set_texture(fl, art_tex(i % 2 ? "flamme2" : "flamme1"));
            engine::set_double_sided(fl, true);
            engine::set_unlit(fl, true);
            f.flames.push_back(fl);
        }
        sfx("fire", 0.5);
    }
    shots.ground_fires.push_back(std::move(f));
    return true;
}

void update_ground_fires(double dt) {
    const double clock = wall();
    auto& list = shots.ground_fires;
    for (size_t i = 0; i < list.size();) {
        GroundFire& f = list[i];
        f.t -= dt;
        f.tick -= dt;
        if (f.t <= 0) {
            engine::destroy(f.e);
            list.erase(list.begin() + static_cast<long>(i));
            // No step of `i` here: the next fire has moved into this place.
            continue;
        }
        // Stays 1 until the last 0.6 seconds, then falls to 0. With 0.3 seconds left it is 0.5,
        // which swells the patch to 1.04 and halves the bubbles.
        const double fade = std::min(1.0, f.t / 0.6);
        engine::set_scale(f.e, static_cast<float>(1 + 0.08 * (1 - fade)));
        for (size_t k = 0; k < f.flames.size(); ++k) {
            double h = 0.45 * (0.75 + 0.25 * std::sin(clock * 11 + f.x)) * (0.8 + 0.2 * std::sin(clock * 9 + 2.0 * k));
            engine::set_scale(f.flames[k], f3(0.3, h, 1.0));
        }
        for (const Bubble& b : f.blobs) {
            // Runs from 0 to 1 `rate` times a second and starts over; the bubble rises from 0.05
            // to 0.55 and shrinks on the way.
            double p = floormod(clock * b.rate + b.phase, 1.0);
            engine::set_pos(b.e, f3(b.bx, 0.05 + 0.5 * p, b.bz));
            engine::set_scale(b.e, static_cast<float>(std::max(0.02, 0.26 * (1 - p) * fade)));
        }
        // `tick` starts at 0, so a new patch afflicts on its first update and then about every 0.4
        // seconds. The burn and poison times it gives are far longer, so whoever stays in it is
        // afflicted without a gap.
        if (f.tick <= 0) {
            f.tick = 0.4;
            // Afflicting may end the level, so no reference into the list is kept across it.
            GroundFire copy;
            copy.x = f.x;
            copy.z = f.z;
            copy.rad = f.rad;
            copy.gift = f.gift;
            afflict_ground(copy);
            if (i >= list.size()) break;
        }
        ++i;
    }
}

void spawn_schockwelle(double x, double z, int dmg) {
    Schockwelle w;
    w.x = x;
    w.z = z;
    w.dmg = dmg;
    w.e = engine::create(engine::Model::none, level_root());
    engine::set_pos(w.e, f3(x, 0, z));
    w.glow = flat(w.e, engine::Model::disc, 0.05, 1.0, C("#ffb020", 0.6f), glow_tex());
    for (int i = 0; i < SW_SEGS; ++i) {
        WaveSeg g;
        g.a = i * TAU / SW_SEGS;
        g.e = engine::create(engine::Model::cube, w.e);
        engine::set_pos(g.e, f3(std::cos(g.a) * w.r, 0.35, std::sin(g.a) * w.r));
        // Its face looks outward, away from the centre.
        engine::set_rot(g.e, {0.0f, static_cast<float>(std::atan2(std::cos(g.a), std::sin(g.a)) * 180.0 / std::numbers::pi), 0.0f});
        engine::set_scale(g.e, {0.6f, 0.7f, 0.18f});
        engine::set_color(g.e, C("#caa050"));
        engine::set_texture(g.e, gray_tex(true));
        engine::set_double_sided(g.e, true);
        w.segs.push_back(g);
    }
    shots.schockwellen.push_back(std::move(w));
    sfx("nova", 0.9);
    cr_shake(0.7f);
    cr_burst(x, 0.3, z, "#8a8276", 16, 6.0);
}

void update_schockwellen(double dt) {
    auto& list = shots.schockwellen;
    for (size_t i = 0; i < list.size();) {
        Schockwelle& w = list[i];
        // From 0.6 to the limit of 11 the ring takes about 1.7 seconds.
        w.r += 6.0 * dt;
        const double fade = std::max(0.0, 1 - w.r / SW_MAXR);
        engine::set_scale(w.glow, f3(2.2 * w.r, 1.0, 2.2 * w.r));
        engine::set_color(w.glow, C("#ffb020", static_cast<float>(0.55 * fade)));
        // Sinks from nearly 1.05 to 0.7 as the ring widens; placing the segments at half this
        // height keeps their feet on the floor.
        const double h = 0.7 + 0.35 * fade;
        const glm::vec4 col = C("#caa050", static_cast<float>(0.6 + 0.4 * fade));
        for (const WaveSeg& g : w.segs) {
            engine::set_pos(g.e, f3(std::cos(g.a) * w.r, h / 2, std::sin(g.a) * w.r));
            // A segment is as wide as its share of the circle plus a quarter, so neighbours
            // overlap and the ring stays closed: at radius 5.5 the share is about 1.73 and the
            // width 2.16.
            engine::set_scale(g.e, f3(TAU * w.r / SW_SEGS * 1.25, h, 0.2));
            engine::set_color(g.e, col);
        }
        // A remote player's own client decides whether the ring hit it or was jumped.
        if (p1_active() && !players.seat[0].remote) ring_meets(w, players.seat[0], w.hit1, true);
        if (i >= list.size()) break;  // the blow ended the level
        // Goes through the index again instead of `w`, as the first player's blow came in between.
        if (p2_active() && !players.seat[1].remote) ring_meets(list[i], players.seat[1], list[i].hit2, false);
        if (i >= list.size()) break;
        Schockwelle& w2 = list[i];
        if (w2.r > SW_MAXR) {
            engine::destroy(w2.e);
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
}

// Replacing the whole of `shots` makes every reference into its lists invalid, which the update
// loops allow for by checking sizes after a blow.
void clear_world_effects() {
    for (Projectile& s : shots.projectiles) engine::destroy(s.e);
    for (GroundFire& f : shots.ground_fires) engine::destroy(f.e);
    for (Schockwelle& w : shots.schockwellen) engine::destroy(w.e);
    shots = Shots{};
}

}  // namespace mv
