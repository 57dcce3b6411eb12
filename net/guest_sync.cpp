/*
 * Keeps the guest's copy of the host's world and reports the guest's own actions back.
 * guest_receive checks a message and turns it into mirrors and targets in `guest_sync`;
 * guest_frame_end glides the drawn things toward those targets and sends a report when the send
 * timer runs out. A change of level is noted on arrival and carried out by the next
 * guest_frame_begin. The id sets in `guest_sync` tell the host's things from the guest's own, so
 * guest_level_started must empty them for a new level, while guest_reset clears everything but the
 * version warning.
 */
#include "net/guest_sync.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "assets/art.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/damage.h"
#include "combat/death.h"
#include "combat/gore.h"
#include "core/buildinfo.h"
#include "core/color.h"
#include "core/furniture.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/behaviour.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "dungeon/doors.h"
#include "items/ground.h"
#include "items/models.h"
#include "items/weapons.h"
#include "net/json_fields.h"
#include "net/outbox.h"
#include "net/session.h"
#include "ui/minimap.h"
#include "core/boxes.h"

namespace mv {

GuestSync guest_sync;

namespace {

// Nothing in a level lies further out than this; a bigger number is no position.
constexpr double FAR = 100000.0;

// The bound holds for both signs and includes 100000 itself. A value that passes fits the floats
// the engine takes for positions.
std::optional<double> coord(const Json& v) {
    std::optional<double> d = finite_number(v);
    if (!d || std::abs(*d) > FAR) return std::nullopt;
    return d;
}

// Both bounds are allowed. A value outside is refused, not clamped, so a caller can tell bad input
// from a value at the edge.
std::optional<int> whole_in(const Json& v, int lo, int hi) {
    std::optional<int> i = whole_number(v);
    if (!i || *i < lo || *i > hi) return std::nullopt;
    return i;
}

// A 1/0 flag; true and false read as well.
std::optional<bool> flag(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    std::optional<int> i = whole_in(v, 0, 1);
    if (!i) return std::nullopt;
    return *i == 1;
}

const Json* field(const Json& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

// A null `list` counts as an empty one, so the result of field() can be passed straight in.
// Elements past `limit` are not looked at.
template <class F>
void each(const Json* list, size_t limit, F&& f) {
    if (!list || !list->is_array()) return;
    size_t n = std::min(limit, list->size());
    for (size_t i = 0; i < n; ++i) f((*list)[i]);
}

// A text from the server on its way to the message log: printable, and short.
std::string plain_text(const std::string& s, size_t max_len) {
    std::string out;
    for (unsigned char c : s) {
        if (out.size() >= max_len) break;
        // Control bytes are dropped without counting toward the length. Bytes from 0x80 up pass,
        // so umlauts in UTF-8 get through; max_len counts bytes, not characters.
        if (c < 0x20 || c == 0x7f) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Gives the shortest signed turn, in [-180, 180). From 10 to 350 degrees the difference is 340:
// 520 mod 360 is 160, minus 180 gives -20, so a body turns back by 20 degrees and not round by
// 340.
double wrap180(double a) {
    a = std::fmod(a + 180.0, 360.0);
    if (a < 0) a += 360.0;
    return a - 180.0;
}

// ---- Creatures -------------------------------------------------------------------------------

void drop_mirror(int id) {
    // The id stays in `mobs`: the caller is walking that set and erases it through its own
    // iterator.
    if (Monster* m = find_monster(id)) {
        net_dismember(*m);
        remove_monster(id);
    }
    guest_sync.mob_target.erase(id);
}

// Three passes: note the guest's kills, create or update what the host lists, then drop the
// mirrors it no longer lists. The order matters, because a kill noted first keeps the middle pass
// from spawning the creature again out of a message sent before the host knew of the blow.
void apply_monsters(const Json& list) {
    GuestSync& g = guest_sync;
    // A mirror gone without the host's word fell to this guest's own blow.
    for (auto it = g.mobs.begin(); it != g.mobs.end();) {
        if (find_monster(*it)) {
            ++it;
            continue;
        }
        g.killed.insert(*it);
        g.mob_target.erase(*it);
        it = g.mobs.erase(it);
    }
    std::set<int> seen;
    each(&list, MAX_HOST_MONSTERS, [&](const Json& e) {
        if (!e.is_array() || e.size() < 8) return;
        std::optional<int> id = whole_in(e[0], 0, INT32_MAX);
        std::optional<double> x = coord(e[2]), z = coord(e[3]), face = finite_number(e[4]), y = coord(e[7]);
        std::optional<int> hp = whole_in(e[5], 0, INT32_MAX);
        if (!id || !e[1].is_string() || !x || !z || !face || !hp || !y) return;
        bool visible = true;
        if (e.size() >= 9) {
            std::optional<bool> v = flag(e[8]);
            if (!v) return;
            visible = *v;
        }
        // Entered before the `killed` test, so a felled creature's id is remembered for as long as
        // the host still lists it. A malformed entry has returned earlier and counts as not
        // listed.
        seen.insert(*id);
        if (g.killed.count(*id)) return;
        Monster* m = g.mobs.count(*id) ? find_monster(*id) : nullptr;
        if (!m) {
            const std::string key = e[1].get<std::string>();
            // An unknown kind is skipped, and so is an id already borne by a monster that is not a
            // mirror.
            if (!mon_def(key) || find_monster(*id)) return;
            m = spawn_monster(key, *x, *z);
            if (!m) return;
            m->net_id = *id;
            // Starts at the host's value, so the first sight of a wounded creature does not read
            // as a fresh wound below.
            m->last_hp = *hp;
            m->face = *face;
            engine::set_pos(m->model, {static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)});
            g.mobs.insert(*id);
        }
        // Blood shows when hp falls between two messages, from 40 to 33 for example; a rise or an
        // unchanged value shows nothing.
        if (*hp < m->last_hp) {
            add_decal(m->x, m->z, m->t->blood, fx_rr(0.5, 1.0));
            burst(m->x, 0.6 * m->t->h, m->z, m->t->blood, 10, 6.0);
        }
        m->hp = *hp;
        m->last_hp = *hp;
        engine::set_enabled(m->model, visible);
        g.mob_target[*id] = {*x, *z, *face, *y};
    });
    for (auto it = g.mobs.begin(); it != g.mobs.end();) {
        if (seen.count(*it)) {
            ++it;
            continue;
        }
        drop_mirror(*it);
        it = g.mobs.erase(it);
    }
    for (auto it = g.killed.begin(); it != g.killed.end();) it = seen.count(*it) ? std::next(it) : g.killed.erase(it);
}

void interp_host_monsters(double dt) {
    // The share of the remaining way covered this frame: 0.2 at 60 frames a second. From 1/12 s
    // upward it is 1, so a slow frame lands on the target and not beyond it.
    const double k = std::min(1.0, 12.0 * dt);
    for (int id : guest_sync.mobs) {
        Monster* m = find_monster(id);
        auto t = guest_sync.mob_target.find(id);
        if (!m || t == guest_sync.mob_target.end()) continue;
        const double ox = m->x, oz = m->z;
        m->x += (t->second.x - m->x) * k;
        m->z += (t->second.z - m->z) * k;
        m->face += wrap180(t->second.face - m->face) * k;
        // The current height is read back from the model, while x and z come from the monster
        // itself.
        const double y0 = engine::alive(m->model) ? static_cast<double>(engine::pos(m->model).y) : 0.0;
        const double y = y0 + (t->second.y - y0) * k;
        // Walking is judged by the distance covered in this frame, so the legs come to rest as the
        // mirror nears its target. The test on dt avoids a division by zero.
        const double v = dt > 0 ? std::sqrt(dist2(ox, oz, m->x, m->z)) / dt : 0.0;
        animate_monster(*m, v > 0.4, dt);
        engine::set_pos(m->model, {static_cast<float>(m->x), static_cast<float>(y), static_cast<float>(m->z)});
        glm::vec3 r = engine::rot(m->model);
        r.y = static_cast<float>(m->face);
        engine::set_rot(m->model, r);
    }
}

// ---- Items -----------------------------------------------------------------------------------

// A quantity: null (rolled on pick-up) or a positive whole number. False when it is neither.
bool read_quantity(const Json& v, std::optional<int>& out) {
    // On null `out` stays empty and the result is still true, so a caller must test the result and
    // not `out`.
    out.reset();
    if (v.is_null()) return true;
    out = whole_in(v, 1, 1000000);
    return out.has_value();
}

void remove_item_mirror(int nid) {
    auto at = std::find_if(ground.items.begin(), ground.items.end(), [nid](const GroundItem& it) { return it.nid == nid; });
    if (at != ground.items.end()) {
        // The model goes first, because its handle lives in the element erased next.
        engine::destroy(at->e);
        ground.items.erase(at);
    }
    if (ground.near_item == nid) ground.near_item.reset();
    guest_sync.items.erase(nid);
}

void place_item(const GroundItem& it) {
    engine::set_pos(it.e, {static_cast<float>(it.x), static_cast<float>(it.y), static_cast<float>(it.z)});
}

void apply_items(const Json& list) {
    GuestSync& g = guest_sync;
    std::set<int> seen;
    each(&list, MAX_HOST_ITEMS, [&](const Json& e) {
        if (!e.is_array() || e.size() != 7) return;
        std::optional<int> nid = whole_in(e[0], 0, INT32_MAX);
        std::optional<double> x = coord(e[2]), z = coord(e[3]), y = coord(e[4]);
        std::optional<ItemValue> w = item_value_from_json(e[5]);
        std::optional<int> qty;
        if (!read_quantity(e[6], qty)) return;
        if (!nid || !e[1].is_string() || !x || !z || !y || !w) return;
        const std::string key = e[1].get<std::string>();
        // Checked before the id enters `seen`, so an item that fails here also loses a mirror it
        // already had.
        if (!valid_grant(key, *w, qty)) return;
        seen.insert(*nid);
        GroundItem* it = g.items.count(*nid) ? find_item(*nid) : nullptr;
        if (!it) {
            if (find_item(*nid)) return;  // one of this end's own, never the host's
            GroundItem made;
            made.key = key;
            made.w = *w;
            made.x = *x;
            made.z = *z;
            made.y = *y;
            made.settled = true;
            made.spin = fx_rr(25.0, 60.0);
            made.nid = *nid;
            made.qty = qty;
            made.e = build_item_model(key, made.w);
            ground.items.push_back(made);
            g.items.insert(*nid);
            // Points into the vector and holds until the next push_back or erase, so it must not
            // outlive this element's turn.
            it = &ground.items.back();
        }
        it->x = *x;
        it->z = *z;
        // Differences up to 0.4 leave the local height alone: 0.5 stays against a reported 0.3,
        // while 1.2 is replaced by it.
        if (std::abs(it->y - *y) > 0.4) it->y = *y;
        place_item(*it);
    });
    // Collected first, since remove_item_mirror erases from `items` and would invalidate the
    // iterator of a loop over it.
    std::vector<int> gone;
    for (int nid : g.items)
        if (!seen.count(nid)) gone.push_back(nid);
    for (int nid : gone) remove_item_mirror(nid);
}

// ---- Fires, shockwaves, shots ----------------------------------------------------------------

GroundFire* find_fire(int nid) {
    for (GroundFire& f : shots.ground_fires)
        if (f.nid == nid) return &f;
    return nullptr;
}

void apply_fires(const Json& list) {
    GuestSync& g = guest_sync;
    std::set<int> seen;
    each(&list, MAX_HOST_FIRES, [&](const Json& e) {
        if (!e.is_array() || e.size() < 5) return;
        std::optional<int> nid = whole_in(e[0], 0, INT32_MAX);
        std::optional<double> x = coord(e[1]), z = coord(e[2]), t = finite_number(e[4]);
        std::optional<bool> gift = flag(e[3]);
        if (!nid || !x || !z || !t || !gift) return;
        // A listed fire gets at least 0.2 s and at most 10 s: 0.05 becomes 0.2 and 60 becomes 10.
        const double left = std::clamp(*t, 0.2, 10.0);
        seen.insert(*nid);
        GroundFire* f = find_fire(*nid);
        if (!f) {
            if (!spawn_ground_fire(*x, *z, left, *gift)) return;
            f = &shots.ground_fires.back();
            f->nid = *nid;
            g.gfmap.insert(*nid);
        }
        f->t = left;
    });
    for (auto it = g.gfmap.begin(); it != g.gfmap.end();) {
        GroundFire* f = find_fire(*it);
        if (!f) {
            it = g.gfmap.erase(it);
            continue;
        }
        // A fire the host no longer lists is not deleted here. Its time is cut to 0.05 s at most
        // so that it runs out by itself, and its id leaves `gfmap` on a later pass, when find_fire
        // no longer finds it.
        if (!seen.count(*it)) f->t = std::min(f->t, 0.05);
        ++it;
    }
}

void apply_waves(const Json& list) {
    each(&list, MAX_HOST_WAVES, [&](const Json& e) {
        if (!e.is_array() || e.size() < 4) return;
        std::optional<int> nid = whole_in(e[0], 0, INT32_MAX);
        std::optional<double> x = coord(e[1]), z = coord(e[2]);
        std::optional<int> dmg = whole_in(e[3], 0, MAX_HOST_BLOW);
        // A wave is spawned once per id, however many messages list it. The ids stay until the
        // next level, as a wave that has run its course would otherwise start again.
        if (!nid || !x || !z || !dmg || guest_sync.swseen.count(*nid)) return;
        guest_sync.swseen.insert(*nid);
        spawn_schockwelle(*x, *z, *dmg);
        if (!shots.schockwellen.empty()) shots.schockwellen.back().nid = *nid;
    });
}

const char* ghost_colour(const std::string& kind) {
    if (kind == "feuer") return "#ff8820";
    if (kind == "gift") return "#5adf3a";
    if (kind == "pfeil") return "#e8dfb8";
    if (kind == "mob") return "#9a4adf";
    return "#ffffff";
}

void apply_peer_projectiles(const Json& list) {
    std::set<int> seen;
    each(&list, MAX_HOST_SHOTS, [&](const Json& e) {
        if (!e.is_array() || e.size() != 5) return;
        std::optional<int> nid = whole_in(e[0], 0, INT32_MAX);
        std::optional<double> x = coord(e[2]), y = coord(e[3]), z = coord(e[4]);
        if (!nid || !e[1].is_string() || !x || !y || !z) return;
        seen.insert(*nid);
        auto at = guest_sync.ghosts.find(*nid);
        // A ghost whose sphere is gone is rebuilt like a new one, at the reported point, so it
        // does not glide in from the origin. The kind matters just here, for colour and size;
        // later entries move the target.
        if (at == guest_sync.ghosts.end() || !engine::alive(at->second.e)) {
            const std::string kind = e[1].get<std::string>();
            Ghost gh;
            gh.e = engine::create(engine::Model::sphere, level_root());
            engine::set_color(gh.e, C(ghost_colour(kind)));
            engine::set_unlit(gh.e, true);
            engine::set_scale(gh.e, kind == "pfeil" ? 0.16f : 0.26f);
            engine::set_pos(gh.e, {static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)});
            at = guest_sync.ghosts.insert_or_assign(*nid, gh).first;
        }
        at->second.tx = *x;
        at->second.ty = *y;
        at->second.tz = *z;
    });
    for (auto it = guest_sync.ghosts.begin(); it != guest_sync.ghosts.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        engine::destroy(it->second.e);
        it = guest_sync.ghosts.erase(it);
    }
}

void move_ghosts(double dt) {
    // A quicker pull than for creatures: half the remaining way at 50 frames a second, all of it
    // from 0.04 s a frame.
    const float k = static_cast<float>(std::min(1.0, 25.0 * dt));
    for (auto& [nid, gh] : guest_sync.ghosts) {
        if (!engine::alive(gh.e)) continue;
        glm::vec3 p = engine::pos(gh.e);
        glm::vec3 t{static_cast<float>(gh.tx), static_cast<float>(gh.ty), static_cast<float>(gh.tz)};
        engine::set_pos(gh.e, p + (t - p) * k);
    }
}

// ---- Furniture, markers, pick-ups, damage -----------------------------------------------------

template <class T, class F>
void for_indices(const Json& d, const char* key, std::vector<T>& list, F&& f) {
    // An index is a position in the furniture list, so both ends must have built the same level in
    // the same order. One past the end is skipped.
    each(field(d, key), MAX_HOST_INDICES, [&](const Json& v) {
        std::optional<int> i = whole_in(v, 0, INT32_MAX);
        if (i && static_cast<size_t>(*i) < list.size()) f(list[static_cast<size_t>(*i)]);
    });
}

void apply_world_state(const Json& d) {
    // Each list names what is open or used. Testing the present state first lets the host repeat a
    // list without the action running twice, and nothing is set back: a door missing from the list
    // stays as it is.
    Furniture& f = furniture;
    for_indices(d, "ds", f.doors, [](Door& door) {
        if (!door.open && !door.destroyed) toggle_door(door, 0, true);
    });
    for_indices(d, "ls", f.levers, [](Lever& lv) {
        if (!lv.used) pull_lever(lv, 0, true);
    });
    for_indices(d, "gs", f.gates, [](Door& gate) {
        if (!gate.open && !gate.destroyed) raise_gate(gate, true);
    });
    for_indices(d, "cs", f.chests, [](Chest& ch) {
        if (!ch.opened) open_chest(ch, 0, true);
    });
    for_indices(d, "rh", f.ratholes, [](RatHole& h) {
        if (h.used) return;
        h.used = true;
        engine::set_texture(h.e, art_tex("rattenloch_leer"));
    });
    for_indices(d, "shu", f.shrines, [](Shrine& s) { s.used = true; });
}

void apply_markers(const Json& list) {
    each(&list, MAX_HOST_MARKS, [](const Json& e) {
        if (!e.is_array() || e.size() < 3 || !e[2].is_string()) return;
        std::optional<int> tx = whole_number(e[0]), tz = whole_number(e[1]);
        const std::string src = e[2].get<std::string>();
        if (!tx || !tz || !in_grid(*tx, *tz) || (src != "P1" && src != "P2")) return;
        _apply_marker(*tx, *tz, src);
    });
}

void apply_pickups(const Json& list) {
    each(&list, MAX_HOST_POKS, [](const Json& e) {
        if (!e.is_array() || e.size() < 4 || !e[1].is_string()) return;
        std::optional<int> nid = whole_number(e[0]);
        std::optional<ItemValue> w = item_value_from_json(e[2]);
        std::optional<int> qty;
        if (!nid || !w || !read_quantity(e[3], qty)) return;
        // The mirror goes first, so the item is not on the ground and in hand at once. Nothing
        // here remembers earlier entries: each one is a new grant.
        remove_item_mirror(*nid);
        grant_item(e[1].get<std::string>(), *w, qty, 0);
    });
}

void apply_damage_taken(const Json& list) {
    each(&list, MAX_HOST_DAMAGE, [](const Json& e) {
        if (!e.is_array() || e.size() < 2 || !e[1].is_string()) return;
        // Zero and negative amounts are refused, so a blow cannot turn into healing.
        std::optional<int> amount = whole_in(e[0], 1, MAX_HOST_BLOW);
        if (!amount) return;
        damage_player(p1, *amount, plain_text(e[1].get<std::string>(), 64));
    });
}

void apply_partner(const Json& d) {
    GuestSync& g = guest_sync;
    // A missing field reads as JSON null, which the checks below refuse, so missing and malformed
    // values take the same path.
    auto get = [&](const char* key) { const Json* v = field(d, key); return v ? *v : Json(); };
    std::optional<double> x = coord(get("x")), z = coord(get("z"));
    if (x && z) {
        // Starts from the last target, so a field that is absent or bad keeps its previous value.
        // Without a valid x and z the height, turn, hp and alive flag are not read either; weapon,
        // blow and build number below do not depend on them.
        PeerTarget t = g.ptarget.value_or(PeerTarget{});
        t.x = *x;
        t.z = *z;
        if (auto y = finite_number(get("y"))) t.y = std::clamp(*y, 0.0, 5.0);
        if (auto r = finite_number(get("rot"))) t.rot = *r;
        if (auto hp = whole_in(get("hp"), 0, 100000)) t.hp = *hp;
        if (auto a = flag(get("alive"))) t.alive = *a;
        g.ptarget = t;
        players.ptarget.alive = t.alive;
        players.ptarget.x = t.x;
        players.ptarget.z = t.z;
        players.ptarget.rot = t.rot;
    }
    if (const Json* w = field(d, "w"); w && w->is_array() && w->size() == 2 && (*w)[0].is_string()) {
        std::optional<int> tier = whole_in((*w)[1], 0, TIER_MAX);
        const std::string type = (*w)[0].get<std::string>();
        if (tier && weapon_def(type)) g.peer_weapon = WeaponInst{type, *tier};
    }
    // The time since the blow began; from 0 update_avatar plays the whole swing.
    if (const Json* a = field(d, "atk"); a && flag(*a).value_or(false)) g.av_swing_t = 0.0;
    if (auto b = whole_number(get("b")); b && *b != BUILD && !g.warned_ver) {
        g.warned_ver = true;
        msg("ACHTUNG: verschiedene Versionen (du Build " + std::to_string(BUILD) + ", Mitspieler Build " +
                std::to_string(*b) + ") \u2014 beide neu laden!",
            "red");
    }
}

// ---- The partner's body ----------------------------------------------------------------------

void build_avatar() {
    GuestSync& g = guest_sync;
    if (g.has_avatar) engine::destroy(g.avatar.root);
    // The weapon built into the body is kept apart from the one reported; update_avatar compares
    // the two to see when the body is out of date.
    g.av_wsig = g.peer_weapon.value_or(WeaponInst{"schwert", 1});
    HumanoidOpts o;
    o.body_c = "#5a4acd";
    o.weapon = body_weapon_kind(*g.av_wsig);
    g.avatar = build_humanoid(level_root(), 2.0, "#c8996a", "#3a2a1c", o);
    g.has_avatar = true;
    g.av_walk = 0.0;
    // The body starts at the last known target, so it does not glide in from the origin, and stays
    // hidden until update_avatar shows it.
    const PeerTarget t = g.ptarget.value_or(PeerTarget{});
    g.av_x = t.x;
    g.av_y = t.y;
    g.av_z = t.z;
    g.av_rot = t.rot;
    engine::set_enabled(g.avatar.root, false);
}

void update_avatar(double dt) {
    GuestSync& g = guest_sync;
    if (!g.has_avatar || !g.ptarget || dt <= 0) return;
    // The body hangs under the level root, so it is rebuilt when its root entity is gone as well
    // as when the partner changes weapon. While no weapon has been reported the default one stays.
    if (!engine::alive(g.avatar.root) || (g.peer_weapon && g.peer_weapon != g.av_wsig)) build_avatar();
    const PeerTarget& t = *g.ptarget;
    engine::set_enabled(g.avatar.root, t.alive);
    const double ox = g.av_x, oz = g.av_z;
    const double k = std::min(1.0, 12.0 * dt);
    g.av_x += (t.x - g.av_x) * k;
    g.av_z += (t.z - g.av_z) * k;
    g.av_y += (t.y - g.av_y) * std::min(1.0, 16.0 * dt);
    g.av_rot += wrap180(t.rot - g.av_rot) * k;
    const double v = std::sqrt(dist2(ox, oz, g.av_x, g.av_z)) / dt;
    const double amp = v > 0.6 ? 22.0 : 3.0;
    // The phase is in radians: at speed 4 it advances by 8.8 a second, and beyond speed 6 it gains
    // no more. At rest it runs at 2.5 a second, which with the small amplitude gives a slight
    // sway.
    g.av_walk += v > 0.3 ? dt * (std::min(v, 6.0) * 2.2) : dt * 2.5;
    g.av_swing_t += dt;
    const double p = g.av_swing_t / 0.33;
    // The exponent makes the stroke rise faster than it falls: the peak, where p^0.75 is 0.5,
    // comes at p of about 0.4, some 0.13 s into the 0.33 s.
    const double lift = p < 1.0 ? std::sin(std::pow(p, 0.75) * std::numbers::pi) : 0.0;
    engine::set_pos(g.avatar.root, {static_cast<float>(g.av_x), static_cast<float>(g.av_y), static_cast<float>(g.av_z)});
    engine::set_rot(g.avatar.root, {0.0f, static_cast<float>(g.av_rot), 0.0f});
    for (const Limb& l : g.avatar.legs)
        engine::set_rot(l.e, {static_cast<float>(std::sin(g.av_walk + l.idx * std::numbers::pi) * amp),
                              static_cast<float>(l.base_ry), 0.0f});
    for (const Limb& l : g.avatar.arms) {
        const double idle = std::sin(g.av_walk + l.idx * std::numbers::pi) * (amp > 10.0 ? 8.0 : 2.0);
        const bool weapon_arm = l.idx == 1;
        engine::set_rot(l.e, {static_cast<float>(idle + lift * (weapon_arm ? 80.0 : 28.0)), static_cast<float>(l.base_ry),
                              static_cast<float>(lift * (weapon_arm ? -14.0 : 10.0))});
    }
}

// ---- The guest's own report ------------------------------------------------------------------

const char* request_key(FurnitureRequest::Kind k) {
    // These keys must match the ones read_client_report looks for.
    switch (k) {
        case FurnitureRequest::tuer: return "door";
        case FurnitureRequest::hebel: return "lever";
        case FurnitureRequest::truhe: return "chest";
        case FurnitureRequest::schrein: return "shrine";
    }
    return "door";
}

double r2(double v) { return round_to(v, 2); }

}  // namespace

// Empty optional means malformed, while JSON null is valid and gives an empty ItemValue.
// {"type":"schwert","tier":1} becomes a WeaponInst if the type is in the catalogue, {"tier":2} a
// TierInst, and a string of up to 32 bytes is kept as text.
std::optional<ItemValue> item_value_from_json(const Json& v) {
    if (v.is_null()) return ItemValue{};
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s.size() > 32) return std::nullopt;
        return ItemValue{s};
    }
    if (!v.is_object()) return std::nullopt;
    // contains() comes first because operator[] on a const object must not be given a missing key.
    std::optional<int> tier = v.contains("tier") ? whole_in(v["tier"], 0, TIER_MAX) : std::nullopt;
    if (!tier) return std::nullopt;
    if (v.contains("type")) {
        if (!v["type"].is_string() || !weapon_def(v["type"].get<std::string>())) return std::nullopt;
        return ItemValue{WeaponInst{v["type"].get<std::string>(), *tier}};
    }
    return ItemValue{TierInst{*tier}};
}

void guest_receive(const Json& msg) {
    if (!msg.is_object()) return;
    const Json* t = field(msg, "t");
    if (!t || *t != "s") return;
    const Json* dp = field(msg, "d");
    if (!dp || !dp->is_object()) return;
    const Json& d = *dp;
    GuestSync& g = guest_sync;
    // Runs first, so that a body built right after it stands where the partner is.
    apply_partner(d);
    if (!g.has_avatar) build_avatar();
    if (const Json* l = field(d, "lvl")) {
        std::optional<int> lvl = whole_in(*l, 1, MAX_DEPTH);
        // The depth is just noted: changing level here would replace the world while the rest of
        // this message is still being applied to it.
        if (lvl && *lvl != run.depth) g.pending_depth = *lvl;
    }
    // A missing key leaves the mirrors alone, while an empty list removes them. The same holds for
    // items and shots.
    if (const Json* m = field(d, "m")) apply_monsters(*m);
    if (const Json* it = field(d, "it")) apply_items(*it);
    if (const Json* gf = field(d, "gf")) apply_fires(*gf);
    if (const Json* sw = field(d, "sw2")) apply_waves(*sw);
    apply_world_state(d);
    if (const Json* mk = field(d, "mk")) apply_markers(*mk);
    // Follows the items, so a picked-up item that `it` still lists loses the mirror apply_items
    // has just kept or made.
    if (const Json* pok = field(d, "pok")) apply_pickups(*pok);
    if (const Json* pd = field(d, "pd")) apply_damage_taken(*pd);
    if (const Json* pr = field(d, "pr")) apply_peer_projectiles(*pr);
}

bool guest_frame_begin() {
    GuestSync& g = guest_sync;
    if (run_exists()) {
        const double s = std::min(1.0, p1.attack.swing_t);
        // A fall of more than 0.25 since the last frame marks a new swing: 1.0 followed by 0.05
        // sets the flag, 0.4 followed by 0.45 does not. The flag waits for the next report, so a
        // blow between two reports is not lost.
        if (s < g.prev_sw - 0.25) g.atk_pending = true;
        g.prev_sw = s;
    }
    if (!g.pending_depth) return false;
    const int depth = *g.pending_depth;
    g.pending_depth.reset();
    // Otherwise mirrors that vanish with the old level would look to apply_monsters like the
    // guest's own kills.
    g.mobs.clear();
    if (online_hooks.start_depth) online_hooks.start_depth(depth);
    return true;
}

// Building a report consumes its events: the outbox, the marker buffer and the pending blow are
// emptied. The result must therefore be sent, which is why guest_frame_end tests for a client
// first.
Json guest_report() {
    GuestSync& g = guest_sync;
    const Player& p = P();
    Json d = {{"x", r2(p.x)},
              {"z", r2(p.z)},
              {"y", r2(p1.p_y)},
              {"rot", round_to(p1.yaw, 1)},
              {"hp", p.hp},
              {"alive", p.alive},
              {"b", BUILD}};
    if (!p.weapons.empty()) {
        // An index outside the list picks the nearest weapon: 3 with two weapons reads the second.
        const WeaponInst& w = p.weapons[static_cast<size_t>(std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1))];
        d["w"] = {w.type, w.tier};
    }
    if (g.atk_pending) {
        d["atk"] = 1;
        g.atk_pending = false;
    }
    Json pr = Json::array();
    bool any_shot = false;
    for (Projectile& s : shots.projectiles) {
        any_shot = true;
        if (!s.own || s.seat > 0) continue;
        // A negative id means none yet. The shot gets one at its first report and keeps it, so the
        // other end can follow it from message to message.
        if (s.nid < 0) s.nid = ++g.shot_nid;
        pr.push_back({s.nid, s.feuer ? "feuer" : s.gift ? "gift" : "pfeil", r2(s.x), r2(s.y), r2(s.z)});
    }
    if (any_shot) d["pr"] = std::move(pr);
    if (!outbox.hits.empty()) {
        Json hits = Json::array();
        for (const auto& [id, dmg] : outbox.hits) hits.push_back({id, dmg});
        d["hits"] = std::move(hits);
    }
    if (!outbox.picks.empty()) d["picks"] = outbox.picks;
    if (!outbox.fires.empty()) {
        Json fires = Json::array();
        for (const Pos& f : outbox.fires) fires.push_back({r2(f.x), r2(f.z)});
        d["gfire"] = std::move(fires);
    }
    for (const FurnitureRequest& r : outbox.furniture) {
        // operator[] creates the key as null on first use. Requests for doors 3 and 5 share one
        // list, "door": [3, 5].
        Json& list = d[request_key(r.kind)];
        if (list.is_null()) list = Json::array();
        list.push_back(r.index);
    }
    if (!minimap.markbuf.empty()) {
        Json marks = Json::array();
        for (const MarkerRequest& m : minimap.markbuf) marks.push_back({m.tx, m.tz, m.source});
        d["mark"] = std::move(marks);
    }
    outbox.hits.clear();
    outbox.picks.clear();
    outbox.fires.clear();
    outbox.furniture.clear();
    minimap.markbuf.clear();
    return d;
}

void guest_frame_end(double dt) {
    // A NaN would spread into the positions and timers it is added to and stay there.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    interp_host_monsters(dt);
    update_avatar(dt);
    move_ghosts(dt);
    online.send_t -= dt;
    // The timer also runs down while there is no run or client, so the first report can go out
    // without delay.
    if (online.send_t > 0 || !run_exists() || !online.client) return;
    // The overshoot is dropped, so 0.05 s is the shortest gap: frames of 40 ms send on every
    // second one, 80 ms apart.
    online.send_t = 0.05;
    online.tick += 1;
    online.client->send({{"t", "s"}, {"d", guest_report()}});
}

void guest_level_started() {
    GuestSync& g = guest_sync;
    // Their pictures hang under the old level's root and are gone with it.
    g.ghosts.clear();
    g.swseen.clear();
    g.gfmap.clear();
    g.mobs.clear();
    g.mob_target.clear();
    g.killed.clear();
    g.items.clear();
    // A guest goes on to clear out the monsters and items of its own level, because the host's
    // lists fill it; otherwise they stay.
    if (!run.guest) return;
    // The ids are copied first, since remove_monster changes the list being walked.
    std::vector<int> own;
    for (const std::unique_ptr<Monster>& m : creatures.monsters) own.push_back(m->net_id);
    for (int id : own) remove_monster(id);
    for (GroundItem& it : ground.items) engine::destroy(it.e);
    ground.items.clear();
    ground.near_item.reset();
}

void guest_reset() {
    const bool warned = guest_sync.warned_ver;
    // `guest_sync` holds handles to these entities, so they are destroyed before the assignment
    // below forgets them.
    if (guest_sync.has_avatar) engine::destroy(guest_sync.avatar.root);
    for (auto& [nid, gh] : guest_sync.ghosts) engine::destroy(gh.e);
    guest_sync = GuestSync{};
    guest_sync.warned_ver = warned;
}

}  // namespace mv
