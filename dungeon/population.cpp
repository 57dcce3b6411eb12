/*
 * Fills a generated level with creatures, items, furniture and decoration, and runs two small
 * per-level behaviours afterwards. populate_level expects the grid and records from generate_level
 * and the scene from build_level, whose wall texture the secret walls reuse. It shuffles the free
 * floor tiles into one Spots list, which monsters, items, levers, chests and props use up in turn,
 * while the special room and the lairs choose tiles of their own. Gates and levers are then
 * checked so that the exit stays reachable. Almost everything here draws from the level's random
 * stream, so the order of steps is part of the result; only the mutters use the effects stream.
 */
#include "dungeon/population.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "assets/art.h"
#include "assets/sounds.h"
#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/furniture.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/run.h"
#include "creatures/catalogue.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/targets.h"
#include "dungeon/doors.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/props.h"
#include "items/ground.h"

namespace mv {

namespace {

constexpr double SPOT_CLEAR2 = 20.0 * 20.0;  // nothing random within 5 tiles of the entrance
constexpr double EXIT_CLEAR2 = 3.0 * 3.0;    // chests and props keep the ladder free

const std::vector<std::string> NICHE_LOOT = {"htrank", "waffe", "schild", "nova"};
const std::vector<std::string> LAIR_LOOT = {"htrank", "utrank", "pfeil", "waffe"};
const std::vector<std::string> MUTTER = {"...", "krk?", "hihi", "...!"};

glm::vec3 v(double x, double y, double z) { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }

Pos tile_mid(int tx, int tz) { return {(tx + 0.5) * TILE, (tz + 0.5) * TILE}; }

// The grid reads floor under a standing secret wall, so a floor test has to be paired with this
// one.
bool is_secret_wall(int tx, int tz) {
    for (const SecretWall& s : level.secrets)
        if (s.tx == tx && s.tz == tz) return true;
    return false;
}

// Floor tiles away from the entrance, shuffled; each placement takes the last one, so no two
// share a tile. A standing secret wall is solid rock to look at and never offers its tile.
struct Spots {
    std::vector<Pos> list;
    std::optional<Pos> take() {
        if (list.empty()) return std::nullopt;
        Pos p = list.back();
        list.pop_back();
        return p;
    }
};

// Tiles are unique only among callers of take(). Niches behind secret walls are included, since
// their tiles are ordinary floor.
Spots random_spots() {
    Spots s;
    for (int z = 0; z < level.GH; ++z)
        for (int x = 0; x < level.GW; ++x) {
            if (grid_code(x, z) != 1 || is_secret_wall(x, z)) continue;
            Pos p = tile_mid(x, z);
            if (dist2(p.x, p.z, level.entrance.x, level.entrance.z) > SPOT_CLEAR2) s.list.push_back(p);
        }
    shuffle(s.list);
    return s;
}

// Must run after the old level root is gone and before anything is placed: it forgets the records
// without destroying entities one by one.
void empty_level_lists() {
    begin_level_creatures(level_root());
    ground.items.clear();
    ground.near_item.reset();
    shots.projectiles.clear();
    // The effects' entities went with the old level root.
    gore.particles.clear();
    gore.floaters.clear();
    gore.debris.clear();
    gore.decal_n = 0;
    reset_furniture();
    decor.props.clear();
    level.blocked_tiles.clear();
}

int monster_count(bool calm) {
    int n = run.depth == MAX_DEPTH ? 8 : std::min(26, 7 + 2 * run.depth);
    if (level.hunter_level) n = std::min(46, 2 * n);
    if (calm) n = static_cast<int>(std::ceil(0.85 * n));
    if (coop_balance_active()) n = static_cast<int>(std::ceil(1.5 * n));
    return n;
}

// A calm level spawns fewer creatures, but only the end that ran the trial knows it is calm. Both
// ends therefore draw for the full number and the calm end takes the surplus away again, so every
// later draw of the level stays in step.
void place_monsters(Spots& spots) {
    const bool calm = run.calm_levels > 0;
    if (calm) {
        // Each populated level uses up one calm level, whatever its depth.
        run.calm_levels -= 1;
        msg("Die Gruft wirkt ruhiger \u2014 die Pr\u00fcfung hat die Geister bes\u00e4nftigt.", "light_gray");
    }
    // On an ordinary level at depth 3 full is 13 and a calm keep is 12 (11.05 rounded up), so a
    // single monster is removed again.
    const int full = monster_count(false), keep = monster_count(calm);
    const std::vector<std::string>& pool = biome_monsters(run.depth);
    std::vector<int> placed;
    for (int i = 0; i < full; ++i) {
        std::optional<Pos> p = spots.take();
        if (!p) continue;
        Monster* m = spawn_monster(choice(pool), p->x, p->z);
        // The elite roll is drawn only on hunter levels, a property both ends share. Calm must not
        // influence any draw in this loop.
        if (level.hunter_level && rnd() < 0.3) make_elite(*m);
        placed.push_back(m->net_id);
    }
    // The last ones placed go first. If spots ran out and fewer than `keep` were placed, nothing
    // is removed.
    for (size_t i = static_cast<size_t>(keep); i < placed.size(); ++i) remove_monster(placed[i]);
}

void place_floor_items(Spots& spots) {
    bool weapon_laid = false;
    for (int i = 0; i < 8 + run.depth; ++i) {
        std::optional<Pos> p = spots.take();
        if (!p) break;
        // One draw picks the kind from cumulative limits, so an entry's chance is the gap to the
        // limit before it: 0.45 falls between 0.42 and 0.48 and gives "apfel", a 6% share.
        double r = rnd();
        std::string key = r < 0.22   ? "gold"
                          : r < 0.34 ? "brot"
                          : r < 0.42 ? "kaese"
                          : r < 0.48 ? "apfel"
                          : r < 0.54 ? "fleisch"
                          : r < 0.62 ? "htrank"
                          : r < 0.72 ? "utrank"
                          : r < 0.77 ? "mtrank"
                          : r < 0.84 ? "pfeil"
                          : r < 0.88 ? "nova"
                          : r < 0.91 ? "schild"
                          : r < 0.94 ? "helm"
                          : r < 0.97 ? "brust"
                                     : "waffe";
        if (key == "waffe") {
            // This loop lays at most one weapon; later ones turn into gold without another draw
            // for the kind.
            if (weapon_laid) key = "gold";
            weapon_laid = true;
        }
        drop_item(key, p->x, p->z);
    }
}

// A room's geometric middle may be rock in a patterned room, so trader and shrine go to the
// closest usable tile instead. Ties go to the first in the shuffled list, and an empty list falls
// back to the middle itself.
Pos nearest_to(const std::vector<Pos>& cells, Pos middle) {
    if (cells.empty()) return middle;
    Pos best = cells[0];
    for (const Pos& c : cells)
        if (dist2(c.x, c.z, middle.x, middle.z) < dist2(best.x, best.z, middle.x, middle.z)) best = c;
    return best;
}

void fill_treasure(const std::vector<Pos>& cells) {
    // `next` runs on from the gold into the second loop, so no two things share a cell. The
    // smallest room, 3x3, has nine cells: five for gold, then the weapon, the chest and two
    // monsters. With fewer cells the later entries are left out.
    size_t next = 0;
    for (; next < std::min<size_t>(5, cells.size()); ++next) drop_item("gold", cells[next].x, cells[next].z);
    const std::vector<std::string>& pool = biome_monsters(run.depth);
    for (int what = 0; what < 4 && next < cells.size(); ++what, ++next) {
        const Pos& c = cells[next];
        if (what == 0) drop_item("waffe", c.x, c.z);
        else if (what == 1) make_chest(c.x, c.z);
        else spawn_monster(choice(pool), c.x, c.z);
    }
}

void chair(Pos at) {
    glm::vec4 wood = tinted({0.6, 0.46, 0.3}, light_at(at.x, 1.0, at.z));
    engine::Texture tex = wood_texture();
    engine::Entity g = engine::create(engine::Model::none, level_root());
    engine::set_pos(g, v(at.x, 0, at.z));
    // This turn is only for looks but comes from the level's stream, so removing it would change
    // every later draw.
    engine::set_rot(g, v(0, rr(0.0, 360.0), 0));
    add_box(g, v(0, 0.58, 0), v(0.6, 0.08, 0.6), wood, tex);
    for (double x : {-0.24, 0.24})
        for (double z : {-0.24, 0.24}) add_box(g, v(x, 0.29, z), v(0.08, 0.58, 0.08), wood, tex);
    add_box(g, v(0, 0.98, -0.28), v(0.6, 0.72, 0.08), wood, tex);
}

void fill_prison(const Special& sp, const std::vector<Pos>& cells) {
    // The gate is prepared as a local copy and stored only after its occupant is known. Levers
    // refer to gates by index in furniture.gates, so gates must not be removed or reordered
    // afterwards.
    Door gate = make_door(sp.gatepos.x, sp.gatepos.z, 'z', true);
    Pos cell = tile_mid(sp.cell.x, sp.cell.z);
    if (rnd() < 0.6) {
        gate.occupant = Occupant::mensch;
        chair(cell);
        if (Monster* m = spawn_monster("mensch", cell.x, cell.z)) {
            m->sitting = true;
            m->joined = false;
            // Records which gate holds this prisoner, by tile rather than by index.
            m->cell_gate = sp.gatepos;
        }
    } else {
        gate.occupant = Occupant::skelett;
        spawn_monster("skelett", cell.x, cell.z);
        Pos g = tile_mid(sp.gatepos.x, sp.gatepos.z);
        // Two more skeletons stand on the room's side of the gate, which lies toward larger z from
        // the cell.
        for (Pos off : {Pos{0.8, 1.6}, Pos{-0.5, 2.3}}) {
            double x = g.x + off.x, z = g.z + off.z;
            Tile t = tile_at(x, z);
            if (grid_code(t.x, t.z) != 1) continue;
            Monster* m = spawn_monster("skelett", x, z);
            // atan2 takes x before z, so angle 0 looks along +z. The two stand at larger z than
            // the cell and therefore face back at roughly 180 degrees.
            m->face = glm::degrees(std::atan2(cell.x - x, cell.z - z));
            engine::set_rot(m->model, v(0, m->face, 0));
            furniture.ambient_talkers.push_back({m->net_id, rr(2.0, 7.0)});
        }
    }
    furniture.gates.push_back(gate);
    const int gi = static_cast<int>(furniture.gates.size()) - 1;
    // The lever must be more than 4 units from the cell's middle, which keeps it out of the cell.
    // If no such tile exists, the gate is raised at once and no lever is made.
    std::vector<Pos> far;
    for (const Pos& c : cells)
        if (dist2(c.x, c.z, cell.x, cell.z) > 16.0) far.push_back(c);
    if (far.empty()) {
        raise_gate(furniture.gates[static_cast<size_t>(gi)], false);
        return;
    }
    const Pos& at = choice(far);
    make_lever(at.x, at.z, gi);
}

// The inner core's scale is divided by the orb's because it inherits that scale: 0.26 times 0.12 /
// 0.26 leaves it 0.12 wide.
void build_shrine(Pos at) {
    glm::dvec3 L = light_at(at.x, 1.5, at.z);
    engine::Texture grey = gray_tex(true);
    engine::Entity g = engine::create(engine::Model::none, level_root());
    engine::set_pos(g, v(at.x, 0, at.z));
    add_box(g, v(0, 0.15, 0), v(0.9, 0.3, 0.9), tinted({0.55, 0.55, 0.6}, L), grey);
    add_box(g, v(0, 0.95, 0), v(0.5, 1.3, 0.5), tinted({0.6, 0.6, 0.66}, L), grey);
    engine::Entity orb = add_box(g, v(0, 1.85, 0), glm::vec3(0.26f), C("#7ae8ff"));
    engine::set_unlit(orb, true);
    // The core sits inside the orb, so it turns and scales with it.
    engine::Entity core = add_box(orb, v(0, 0, 0), glm::vec3(0.12f / 0.26f), C("#ffffff"));
    engine::set_unlit(core, true);
    Shrine s;
    s.x = at.x;
    s.z = at.z;
    s.orb = orb;
    furniture.shrines.push_back(s);
}

void fill_special_room() {
    if (!level.special || run.depth == MAX_DEPTH) return;
    const Special& sp = *level.special;
    const Room& r = sp.room;
    std::vector<Pos> cells;
    for (int x = r.x; x < r.x + r.w; ++x)
        for (int z = r.y; z < r.y + r.h; ++z)
            if (grid_code(x, z) == 1 && !is_secret_wall(x, z)) cells.push_back(tile_mid(x, z));
    // Shuffled before the kind is looked at, so each kind of special room uses the same draws up
    // to here.
    shuffle(cells);
    Pos middle{(r.x + r.w / 2.0) * TILE, (r.y + r.h / 2.0) * TILE};
    switch (sp.typ) {
        case SpecialRoom::schatz: fill_treasure(cells); break;
        case SpecialRoom::haendler: {
            Pos at = nearest_to(cells, middle);
            make_trader(at.x, at.z);
            break;
        }
        case SpecialRoom::gefaengnis: fill_prison(sp, cells); break;
        case SpecialRoom::schrein: build_shrine(nearest_to(cells, middle)); break;
    }
}

bool is_gate_tile(int tx, int tz) {
    for (const Door& g : furniture.gates)
        if (g.tx == tx && g.tz == tz) return true;
    return false;
}

// Closes the one doorway nearest to the treasure room's middle, if it is within 24 units; further
// entrances get no gate. The lever goes to a random spot, which may lie behind the gate, and
// free_levers_and_exit deals with that case.
void place_treasure_gate(const std::vector<Doorway>& ways, Spots& spots) {
    if (!level.special || level.special->typ != SpecialRoom::schatz) return;
    const Room& r = level.special->room;
    Pos middle{(r.x + r.w / 2.0) * TILE, (r.y + r.h / 2.0) * TILE};
    const Doorway* best = nullptr;
    double best_d2 = 0.0;
    for (const Doorway& w : ways) {
        // A secret wall's tile looks like a doorway; it already closes its niche.
        if (is_secret_wall(w.tx, w.tz)) continue;
        Pos p = tile_mid(w.tx, w.tz);
        double d2 = dist2(p.x, p.z, middle.x, middle.z);
        if (!best || d2 < best_d2) {
            best = &w;
            best_d2 = d2;
        }
    }
    if (!best || best_d2 > 24.0 * 24.0) return;
    Door gate = make_door(best->tx, best->tz, best->axis, true);
    std::optional<Pos> at = spots.take();
    if (!at) {
        // make_door has already created the gate's entity, so without a spot for the lever it has
        // to be destroyed here. A gate with no lever is never recorded.
        engine::destroy(gate.piv);
        return;
    }
    furniture.gates.push_back(gate);
    make_lever(at->x, at->z, static_cast<int>(furniture.gates.size()) - 1);
}

// Takes up to three doorways in the shuffled order given. Gates must already be in
// furniture.gates, or a door could be put on a gate's tile.
void place_doors(const std::vector<Doorway>& ways) {
    const Pos& in = level.entrance;
    for (const Doorway& w : ways) {
        if (furniture.doors.size() >= 3) break;
        if (is_gate_tile(w.tx, w.tz) || is_secret_wall(w.tx, w.tz)) continue;
        Pos p = tile_mid(w.tx, w.tz);
        // Squared distance: a door keeps at least 10 units from the entrance, and below likewise
        // from the exit.
        if (dist2(p.x, p.z, in.x, in.z) < 100.0) continue;
        if (level.exit_pos && dist2(p.x, p.z, level.exit_pos->x, level.exit_pos->z) < 100.0) continue;
        bool crowded = false;
        // Spacing is counted in tiles along both axes: doors at (10, 5) and (12, 6) are 3 apart
        // and clash, while (12, 7) is 4 away and passes.
        for (const Door& d : furniture.doors) crowded |= std::abs(d.tx - w.tx) + std::abs(d.tz - w.tz) < 4;
        if (crowded) continue;
        furniture.doors.push_back(make_door(w.tx, w.tz, w.axis));
    }
}

void build_secret_walls() {
    engine::Texture wall_tex = level_scene.level_wall_tex;
    for (SecretWall& s : level.secrets) {
        Pos c = tile_mid(s.tx, s.tz);
        s.e = engine::create(engine::Model::none, level_root());
        engine::set_pos(s.e, v(c.x, 0, c.z));
        glm::dvec3 L = light_at(c.x, 2.0, c.z);
        // Fills the whole tile and uses the level's wall texture with the same 0.95 brightness as
        // the wall mesh, so it blends in with its neighbours.
        add_box(s.e, v(0, WALL_H / 2, 0), v(TILE, WALL_H, TILE), tinted({0.95, 0.95, 0.95}, L), wall_tex);
        const bool face_runs_x = s.fdir.dx == 0;  // the face toward the floor spans x when the floor lies along z
        // The crack marks are centred 0.02 beyond the face, so they show in front of it instead of
        // being buried in the block.
        const double out = TILE / 2 + 0.02;
        glm::vec4 dark = {0.06f, 0.05f, 0.05f, 1.0f};
        for (double h : {1.1, 1.9, 2.6}) {
            // All three values are drawn for every mark although only one of along_x and along_z
            // is used, so the number of draws doesn't depend on which way the wall faces.
            double along_x = rr(-0.6, 0.6);
            double dy = rr(-0.2, 0.2);
            double along_z = rr(-0.6, 0.6);
            double x = s.fdir.dx * out + (face_runs_x ? along_x : 0.0);
            double z = s.fdir.dz * out + (face_runs_x ? 0.0 : along_z);
            glm::vec3 size = face_runs_x ? v(0.5, 0.07, 0.06) : v(0.06, 0.07, 0.5);
            add_box(s.e, v(x, h + dy, z), size, dark);
        }
        Pos n = tile_mid(s.ox, s.oz);
        // Drawn in separate statements because C++ leaves the evaluation order of call arguments
        // open, and both ends need the same x and z.
        double gx = n.x + rr(-0.6, 0.6);
        double gz = n.z + rr(-0.6, 0.6);
        drop_item("gold", gx, gz);
        drop_item(choice(NICHE_LOOT), n.x, n.z);
    }
}

void place_chests(Spots& spots) {
    int n = level.hunter_level ? 3 + (rnd() < 0.5 ? 1 : 0) : 1 + (rnd() < 0.35 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        std::optional<Pos> p = spots.take();
        // A spot too close to the exit is used up without a replacement, so a level can have fewer
        // chests than n. A level without an exit gets none.
        if (!p || !level.exit_pos || dist2(p->x, p->z, level.exit_pos->x, level.exit_pos->z) <= EXIT_CLEAR2) continue;
        if (run.depth >= 3 && rnd() < 0.22) spawn_monster("mimik", p->x, p->z);
        else make_chest(p->x, p->z);
    }
}

std::vector<Tile> closed_gate_tiles() {
    std::vector<Tile> out;
    for (const Door& g : furniture.gates)
        if (!g.open && !g.destroyed) out.push_back({g.tx, g.tz});
    return out;
}

// No lever may end up behind its own gate, and no gate may cut the exit off: every level can be
// finished whatever the gates did to it.
void free_levers_and_exit() {
    door_blocked_refresh();
    // Computed once with every closed gate still blocking, so each lever is judged in the
    // strictest state, before the loop raises anything. Standing secret walls block too: a lever
    // inside a niche counts as cut off, and its gate is raised.
    TileMask reach = _reachable(level.entrance.x, level.entrance.z, closed_gate_tiles());
    for (Lever& lv : furniture.levers) {
        if (reach.has(tile_at(lv.x, lv.z))) continue;
        // The lever is shown as already pulled, matching the gate that is raised for it.
        lv.used = true;
        engine::set_rot(lv.stick, {40.0f, 0.0f, 0.0f});
        if (lv.target >= 0 && lv.target < static_cast<int>(furniture.gates.size()))
            raise_gate(furniture.gates[static_cast<size_t>(lv.target)], false);
    }
    door_blocked_refresh();
    if (!level.exit_pos) return;
    // A second flood with the gates that are still closed. If the exit remains out of reach, every
    // gate is raised, because the flood doesn't tell which one is to blame.
    if (_reachable(level.entrance.x, level.entrance.z, closed_gate_tiles()).has(tile_at(level.exit_pos->x, level.exit_pos->z)))
        return;
    for (Door& g : furniture.gates) raise_gate(g, false);
    door_blocked_refresh();
}

// The prison's gate and lever already exist by now. The treasure gate precedes the doors so they
// avoid its tile, and free_levers_and_exit comes last because it needs every gate and lever in
// place.
void lock_up(Spots& spots) {
    if (run.depth == MAX_DEPTH) return;
    std::vector<Doorway> ways = find_doorways();
    shuffle(ways);
    place_treasure_gate(ways, spots);
    place_doors(ways);
    build_secret_walls();
    place_chests(spots);
    free_levers_and_exit();
}

constexpr Dir SIDES[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// A hole is drawn on a wall face at the edge of its tile, so it may only face rock or a standing
// secret wall (which fills its tile); a closed door or gate stands at its tile's middle and would
// leave the hole hanging in the air.
bool hole_wall(int tx, int tz) { return grid_code(tx, tz) == 0 || is_secret_wall(tx, tz); }

void build_rathole(Tile t, Dir d) {
    Pos c = tile_mid(t.x, t.z);
    glm::dvec3 L = light_at(c.x, 0.6, c.z);
    // Puts the picture 0.05 in front of the wall face to keep it from sinking into the wall.
    const double inset = TILE / 2 - 0.05;
    engine::Entity pic = engine::create(engine::Model::quad, level_root());
    engine::set_pos(pic, v(c.x + d.dx * inset, 0.42, c.z + d.dz * inset));
    if (d.dx != 0) engine::set_rot(pic, {0.0f, 90.0f, 0.0f});
    engine::set_scale(pic, {1.15f, 0.85f, 1.0f});
    // The quad is turned by axis only, not by side, so on some walls its back faces the room and
    // has to be drawn.
    engine::set_double_sided(pic, true);
    engine::set_texture(pic, art_tex("rattenloch"));
    engine::set_color(pic, tinted({0.95, 0.95, 0.95}, L));
    engine::Texture grey = gray_tex(true);
    double ax = c.x - 0.35 * d.dx + rr(-0.25, 0.25);
    double az = c.z - 0.35 * d.dz + rr(-0.25, 0.25);
    add_box(level_root(), v(ax, 0.06, az), v(0.22, 0.13, 0.22), tinted({0.3, 0.28, 0.25}, L), grey);
    double bx = c.x - 0.5 * d.dx + rr(-0.3, 0.3);
    double bz = c.z - 0.5 * d.dz + rr(-0.3, 0.3);
    add_box(level_root(), v(bx, 0.045, bz), v(0.14, 0.09, 0.14), tinted({0.26, 0.24, 0.21}, L), grey);
    // The record keeps the middle of the tile, not the wall, so both the trigger distance and the
    // rats' starting points are measured from open floor.
    RatHole h;
    h.x = c.x;
    h.z = c.z;
    h.e = pic;
    furniture.ratholes.push_back(h);
}

void place_ratholes() {
    if (run.depth > RATHOLE_MAX_DEPTH) return;
    struct Cand {
        Tile t;
        Dir d;
    };
    std::vector<Cand> cands;
    std::vector<Dir> walls;
    for (int z = 1; z <= level.GH - 2; ++z)
        for (int x = 1; x <= level.GW - 2; ++x) {
            if (!is_floor(x, z)) continue;
            walls.clear();
            for (Dir d : SIDES)
                if (hole_wall(x + d.dx, z + d.dz)) walls.push_back(d);
            if (walls.empty()) continue;
            cands.push_back({{x, z}, choice(walls)});
        }
    shuffle(cands);
    size_t keep = std::min(cands.size(), static_cast<size_t>(1 + ri(2)));
    for (size_t i = 0; i < keep; ++i) build_rathole(cands[i].t, cands[i].d);
}

// Props come after the other users of the list, so they get the spots left over and stop when
// those run out.
void place_props(Spots& spots) {
    const std::vector<std::string>& kinds = biome_props(run.depth);
    for (int i = 0; i < 10 + run.depth; ++i) {
        std::optional<Pos> p = spots.take();
        if (!p) break;
        if (level.exit_pos && dist2(p->x, p->z, level.exit_pos->x, level.exit_pos->z) <= EXIT_CLEAR2) continue;
        add_prop(choice(kinds), p->x, p->z);
    }
}

// A random inner tile of a lair. A lair built from a pattern has rock inside, and a secret wall
// may stand there; such a tile is drawn again a few times, and given up (nothing is placed) if
// no floor turns up.
std::optional<Pos> lair_spot(const Lair& l) {
    for (int tries = 0; tries < 8; ++tries) {
        // Skips the lair's outer ring: a width of 5 gives the three middle columns, a width of 3
        // only the centre one. Each try costs two draws, so rock inside a lair shifts the stream.
        // Spots may repeat, since tiles are not used up.
        int x = l.x + 1 + ri(std::max(1, l.w - 2));
        int z = l.y + 1 + ri(std::max(1, l.h - 2));
        if (grid_code(x, z) == 1 && !is_secret_wall(x, z)) return tile_mid(x, z);
    }
    return std::nullopt;
}

// The stalker's feeding places: carcasses, bones and mushrooms, with loot left lying in the dark.
void furnish_lairs() {
    for (const Lair& l : level.lair_rooms) {
        auto props = [&l](const char* kind, int n) {
            for (int i = 0; i < n; ++i)
                if (std::optional<Pos> p = lair_spot(l)) add_prop(kind, p->x, p->z);
        };
        props("haengekadaver", l.w * l.h >= 20 ? 2 : 1);
        props("knochenhaufen", 2 + ri(2));
        props("pilz", 2 + ri(2));
        for (int i = 0; i < 2; ++i)
            if (std::optional<Pos> p = lair_spot(l)) drop_item("gold", p->x, p->z);
        if (std::optional<Pos> p = lair_spot(l)) drop_item(choice(LAIR_LOOT), p->x, p->z);
    }
}

}  // namespace

void populate_level() {
    empty_level_lists();
    Spots spots = random_spots();
    place_monsters(spots);
    // The boss stands at a fixed place. On the grid of 33 that is 16.5 tiles plus 2 units along x,
    // in the aisle between the pillars at columns 13 to 14 and 19 to 20.
    if (run.depth == MAX_DEPTH) spawn_monster("boss", level.GW / 2.0 * TILE + 2.0, level.GH / 2.0 * TILE);
    if (level.hunter_level) {
        if (std::optional<Pos> p = spots.take()) spawn_monster("jaeger", p->x, p->z);
        msg("Etwas Uraltes hat deine F\u00e4hrte aufgenommen. Diese Ebene ist SEIN Revier.", "red");
        sfx("roar");
    }
    place_floor_items(spots);
    // Must precede lock_up, which needs to know the prison's gate when it places doors and checks
    // levers.
    fill_special_room();
    lock_up(spots);
    place_ratholes();
    place_props(spots);
    furnish_lairs();
    door_blocked_refresh();
}

void update_chatter(double dt) {
    // A mutter is for whoever stands near; no peer repeats it, so it draws from the effects stream.
    for (AmbientTalker& a : furniture.ambient_talkers) {
        // Talkers are kept by id and looked up anew each time. While one is missing, dying or
        // aggressive its timer stands still, so a creature that calms down carries on with the
        // time it had left.
        const Monster* m = find_monster(a.m);
        if (!m || m->hp <= 0 || m->dying > 0 || m->aggro) continue;
        a.t -= dt;
        if (a.t > 0) continue;
        a.t = fx_rr(4.0, 9.0);
        floater(m->x, m->t->h + 0.3, m->z, MUTTER[static_cast<size_t>(fx_ri(static_cast<int>(MUTTER.size())))], "#c8c4b4");
    }
}

void update_ratholes() {
    if (run.guest) return;
    for (RatHole& h : furniture.ratholes) {
        // Compared with a squared distance, so the hole bursts once a player is within about 5.5
        // units.
        if (h.used || min_player_dist2(h.x, h.z) >= 30.0) continue;
        // Each hole releases its rats once; the flag and the empty picture stay for the rest of
        // the level.
        h.used = true;
        engine::set_texture(h.e, art_tex("rattenloch_leer"));
        int n = 1 + ri(3);
        for (int i = 0; i < n; ++i) {
            double x = h.x + rr(-0.5, 0.5);
            double z = h.z + rr(-0.5, 0.5);
            if (Monster* r = spawn_monster("ratte", x, z)) {
                r->aggro = true;
                r->squash_t = 0.15;
            }
        }
        msg("Ratten quellen aus dem Loch in der Wand!", "orange");
        sfx("alert", 0.6);
    }
}

}  // namespace mv
