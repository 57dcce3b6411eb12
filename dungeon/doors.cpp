/*
 * Builds the models of doors, gates, levers and chests and carries out what is done to them. An
 * action changes the record first, refreshes the blocked tiles where a passage opens or closes,
 * and then reports an event; the reactions wired at the end turn most of those events into
 * movement, sound and text. Records are passed by reference but named in events by their list
 * index, which the reactions check before using it. The prompt and the use key choose through the
 * same near_ searches, so their order of preference must be changed together.
 */
#include "dungeon/doors.h"

#include <cmath>

#include "assets/sounds.h"
#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/events.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/stalker.h"
#include "dungeon/geometry.h"
#include "engine/tween.h"
#include "items/ground.h"

namespace mv {


namespace {

// The reaches are compared with dist2 as they stand, so they are in its measure and not plain
// distances.
constexpr double DOOR_REACH2 = 17.0, LEVER_REACH2 = 5.5, CHEST_REACH2 = 6.5, GATE_HINT2 = 9.0;
constexpr float GATE_UP = 3.4f;

// Gold holds two of the eleven entries, which doubles its share against a key listed once.
const std::vector<std::string> CHEST_LOOT = {"gold",    "gold",       "htrank",    "mtrank", "utrank", "fleisch",
                                             "pfeil",   "feuerpfeil", "giftpfeil", "waffe",  "schild"};

glm::vec3 at(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Index of a record inside its list, or -1 when it lives elsewhere (a copy, a test's own).
template <class T>
int index_in(const std::vector<T>& list, const T& rec) {
    // Membership is judged by address, not by content, so a copy of a listed record gives -1.
    // Events may carry that -1, and the reactions that look up a record by it check the range
    // first.
    const T* p = &rec;
    if (list.empty() || p < list.data() || p >= list.data() + list.size()) return -1;
    return static_cast<int>(p - list.data());
}

void build_gate_bars(Door& d, glm::dvec3 L) {
    engine::Texture grey = gray_tex(true);
    // The bars hang on a holder of their own below the pivot, so raising the holder lifts them
    // while the frame stays in place.
    d.holder = engine::create(engine::Model::none, d.piv);
    glm::vec4 iron = tinted({0.32, 0.33, 0.38}, L);
    for (float x : {-1.5f, -0.75f, 0.0f, 0.75f, 1.5f}) add_box(d.holder, {x, 1.85f, 0.0f}, {0.13f, 3.7f, 0.13f}, iron, grey);
    for (float y : {0.9f, 2.6f}) add_box(d.holder, {0.0f, y, 0.0f}, {3.6f, 0.14f, 0.15f}, iron, grey);
}

void build_door_leaf(Door& d, glm::dvec3 L) {
    engine::Texture grey = gray_tex(true);
    d.holder = engine::create(engine::Model::none, d.piv);
    // The holder sits on the hinge line at the left edge and the leaf's parts are offset to the
    // right from it. Turning the holder therefore swings the leaf like a door; with the holder in
    // the middle it would spin about its centre.
    engine::set_pos(d.holder, {-1.7f, 0.0f, 0.0f});
    add_box(d.holder, {1.65f, 1.8f, 0.0f}, {TILE - 0.7f, 3.6f, 0.16f}, tinted({0.95, 0.95, 0.95}, L), wood_texture());
    glm::vec4 plank = tinted({0.3, 0.22, 0.14}, L);
    for (float y : {0.65f, 2.95f}) add_box(d.holder, {1.65f, y, 0.0f}, {3.15f, 0.3f, 0.24f}, plank, grey);
    glm::vec4 hinge = tinted({0.24, 0.25, 0.3}, L);
    for (float y : {0.7f, 2.9f}) add_box(d.holder, {0.22f, y, 0.0f}, {0.4f, 0.16f, 0.28f}, hinge);
    glm::vec4 brass = tinted({0.75, 0.62, 0.26}, L);
    add_box(d.holder, {2.95f, 1.72f, 0.0f}, {0.13f, 0.32f, 0.3f}, brass);
    add_box(d.holder, {2.92f, 1.55f, 0.0f}, {0.2f, 0.1f, 0.3f}, brass);
}

// The level's one jump scare may wait behind a door: the stalker leaps out on the far side,
// seen from the first player.
void door_scare(const Door& d, int seat) {
    // The order matters for the random stream: a number is drawn only while a scare is armed and
    // unused, and whether the stalker is hidden is asked only after the draw succeeds.
    if (!level.scare_armed || level.scare_used || rnd() >= DOOR_SCARE_CHANCE || !stalker_hidden()) return;
    const std::optional<Player>& opener = players.seat[static_cast<size_t>(std::clamp(seat, 0, SEATS - 1))].P;
    double px = opener ? opener->x : d.x, pz = opener ? opener->z : d.z;
    double dx = d.x - px, dz = d.z - pz;
    double sx = d.x, sz = d.z;
    // The far side is judged from the player in `seat`, along the longer of the two offsets. With
    // the player at x 10 and the door at x 12 on the same z, dx is 2 and the spot lies 0.8 of a
    // tile beyond the door in +x. Without such a player both offsets are 0 and the spot falls on
    // the +z side.
    if (std::abs(dx) > std::abs(dz)) sx += (dx >= 0 ? 1.0 : -1.0) * 0.8 * TILE;
    else sz += (dz >= 0 ? 1.0 : -1.0) * 0.8 * TILE;
    Tile t = tile_at(sx, sz);
    if (is_floor(t.x, t.z)) stalker_door_scare(sx, sz);
}

// Splinters are a visual effect capped by the debris count, so they draw from the effects stream.
void splinters(double dx, double dz) {
    engine::Texture grey = gray_tex(true);
    // The count is tested before each piece, so a burst may stop short of six when much debris is
    // already lying about.
    for (int i = 0; i < 6 && debris_count() <= 70; ++i) {
        double w = fx_rr(0.15, 0.4), h = fx_rr(0.1, 0.25);
        double y = fx_rr(0.5, 2.5);
        // The angle sets the flat direction and hs the speed along it, while vy throws the piece
        // upwards on its own.
        double a = glm::radians(fx_rr(0.0, 360.0));
        double hs = fx_rr(2.0, 5.0), vy = fx_rr(1.0, 4.0);
        double spin_x = fx_rr(-540.0, 540.0), spin_z = fx_rr(-540.0, 540.0);
        double life = fx_rr(1.5, 2.5);
        engine::Entity e = add_box(level_root(), at(dx, y, dz), at(w, h, 0.12), C("#6b4a2f"), grey);
        add_debris(e, {dx, y, dz}, {std::sin(a) * hs, vy, std::cos(a) * hs}, spin_x, spin_z, life);
    }
}

}  // namespace

std::vector<Doorway> find_doorways() {
    std::vector<Doorway> out;
    // The outermost ring is left out, so the four neighbours read below lie inside the grid.
    for (int z = 1; z <= level.GH - 2; ++z)
        for (int x = 1; x <= level.GW - 2; ++x) {
            if (grid_code(x, z) != 1) continue;
            bool rock_x = grid_code(x - 1, z) == 0 && grid_code(x + 1, z) == 0;
            bool floor_x = grid_code(x - 1, z) == 1 && grid_code(x + 1, z) == 1;
            bool rock_z = grid_code(x, z - 1) == 0 && grid_code(x, z + 1) == 0;
            bool floor_z = grid_code(x, z - 1) == 1 && grid_code(x, z + 1) == 1;
            // The axis names the direction one walks through: rock at x - 1 and x + 1 with floor
            // at z - 1 and z + 1 gives 'z'. Both pairs must match, so corners, dead ends and open
            // floor yield nothing.
            if (rock_x && floor_z) out.push_back({x, z, 'z'});
            else if (rock_z && floor_x) out.push_back({x, z, 'x'});
        }
    return out;
}

Door make_door(int tx, int tz, char axis, bool is_gate) {
    Door d;
    d.tx = tx;
    d.tz = tz;
    d.x = tx * TILE + TILE / 2;
    d.z = tz * TILE + TILE / 2;
    d.axis = axis;
    d.gate = is_gate;
    // The light is sampled once here and mixed into the colours of frame and leaf, so the model
    // keeps the tint of the moment it was built.
    glm::dvec3 L = light_at(d.x, 1.8, d.z);
    engine::Texture grey = gray_tex(true);
    d.piv = engine::create(engine::Model::none, level_root());
    engine::set_pos(d.piv, at(d.x, 0.0, d.z));
    // The model is built with its width along x, which closes a passage along z; a passage along x
    // needs the quarter turn.
    if (axis == 'x') engine::set_rot(d.piv, {0.0f, 90.0f, 0.0f});
    glm::vec4 frame = tinted({0.34, 0.3, 0.24}, L);
    for (float x : {-1.85f, 1.85f}) add_box(d.piv, {x, 1.85f, 0.0f}, {0.3f, 3.7f, 0.55f}, frame, grey);
    add_box(d.piv, {0.0f, 3.85f, 0.0f}, {4.0f, 0.45f, 0.55f}, frame, grey);
    if (is_gate) build_gate_bars(d, L);
    else build_door_leaf(d, L);
    return d;
}

// A player blocks the door by standing on its tile, a creature by being alive within 2.0 of its
// centre, which can also be from a neighbouring tile.
bool door_clear(const Door& d) {
    for (const Seat& s : players.seat) {
        if (!s.P) continue;
        Tile t = tile_at(s.P->x, s.P->z);
        if (t.x == d.tx && t.z == d.tz) return false;
    }
    return !living_creature_within(d.x, d.z, 2.0);
}

// Works on doors only, since gates open through raise_gate. Online an open door returns without an
// event, so a second order to open the same door cannot close it.
void toggle_door(Door& d, int seat, bool from_net) {
    if (d.gate || d.destroyed) return;
    const int i = index_in(furniture.doors, d);
    if (d.open) {
        if (run.online) return;  // nobody closes doors online: the two ends could not agree who stands in them
        if (!door_clear(d)) {
            report({.kind = Ev::door_jammed, .seat = seat, .id = i});
            return;
        }
        d.open = false;
        door_blocked_refresh();
        report({.kind = Ev::door_closed, .seat = seat, .id = i});
        return;
    }
    // Unlike a lever or chest, a door opens on the guest at once while the host is being asked.
    // from_net keeps the host's word from being sent back as a new request.
    if (run.guest && !from_net) report({.kind = Ev::furniture_asked, .seat = seat, .id = i, .text = "tuer"});
    d.open = true;
    door_blocked_refresh();
    report({.kind = Ev::door_opened, .seat = seat, .id = i});
    if (!run.guest) door_scare(d, seat);
}

void smash_door(Door& d) {
    if (d.destroyed) return;
    d.destroyed = true;
    // A broken door also counts as open, so code that tests only that flag finds the way free. The
    // destroyed flag keeps later toggles and raises away from the removed model.
    d.open = true;
    door_blocked_refresh();
    // The splinters fly from the door's place, so the model may go before they are made.
    engine::destroy(d.piv);
    const bool gate = d.gate;
    const int i = index_in(gate ? furniture.gates : furniture.doors, d);
    // The place travels in the event because the reaction draws its effects from there and does
    // not look up the record.
    report({.kind = Ev::door_smashed, .id = i, .text = gate ? "gitter" : "tuer", .x = d.x, .z = d.z});
}

void raise_gate(Door& g, bool animate) {
    if (g.open || g.destroyed) return;
    // The way is free at once, even while the bars are still rising. No event is reported here;
    // pull_lever does that, so a direct call raises the gate without sound or message.
    g.open = true;
    if (animate) engine::tween(g.holder, engine::Prop::pos, {0.0f, GATE_UP, 0.0f, 0.0f}, 1.2f);
    else engine::set_pos(g.holder, {0.0f, GATE_UP, 0.0f});
    door_blocked_refresh();
}

size_t make_lever(double x, double z, int target) {
    Lever lv;
    lv.x = x;
    lv.z = z;
    lv.target = target;
    glm::dvec3 L = light_at(x, 1.0, z);
    lv.e = engine::create(engine::Model::none, level_root());
    engine::set_pos(lv.e, at(x, 0.0, z));
    add_box(lv.e, {0.0f, 0.25f, 0.0f}, {0.45f, 0.5f, 0.45f}, tinted({0.45, 0.45, 0.5}, L), gray_tex(true));
    lv.stick = engine::create(engine::Model::none, lv.e);
    // The stick's pivot lies at 0.5, the top of the base, so it tilts about its foot. It starts at
    // -35 degrees and the reaction to lever_pulled takes it to 40.
    engine::set_pos(lv.stick, {0.0f, 0.5f, 0.0f});
    engine::set_rot(lv.stick, {-35.0f, 0.0f, 0.0f});
    add_box(lv.stick, {0.0f, 0.27f, 0.0f}, {0.07f, 0.55f, 0.07f}, tinted({0.5, 0.38, 0.24}, L));
    engine::Entity knob = add_box(lv.stick, {0.0f, 0.55f, 0.0f}, glm::vec3(0.13f), C("#c8202a"));
    engine::set_unlit(knob, true);
    // The record is copied into the list only once its entities are set, so the stored lever holds
    // both handles.
    furniture.levers.push_back(lv);
    return furniture.levers.size() - 1;
}

// On the host, or on a guest acting on the host's word, the lever is spent before its target is
// checked. One with no valid gate, or whose gate is already open or broken, still moves and sounds
// but reports no gate_raised.
void pull_lever(Lever& lv, int seat, bool from_net) {
    if (lv.used) return;
    const int i = index_in(furniture.levers, lv);
    if (run.guest && !from_net) {
        report({.kind = Ev::furniture_asked, .seat = seat, .id = i, .text = "hebel"});
        return;
    }
    lv.used = true;
    report({.kind = Ev::lever_pulled, .seat = seat, .id = i});
    if (lv.target < 0 || lv.target >= static_cast<int>(furniture.gates.size())) return;
    Door& g = furniture.gates[static_cast<size_t>(lv.target)];
    if (g.open || g.destroyed) return;
    raise_gate(g, true);
    report({.kind = Ev::gate_raised, .seat = seat, .id = lv.target});
}

size_t make_chest(double x, double z) {
    Chest ch;
    ch.x = x;
    ch.z = z;
    glm::dvec3 L = light_at(x, 1.0, z);
    ch.e = engine::create(engine::Model::none, level_root());
    engine::set_pos(ch.e, at(x, 0.0, z));
    // The facing is drawn with rr, as the loot's places are, so leaving out this draw would shift
    // what rr yields afterwards.
    engine::set_rot(ch.e, {0.0f, static_cast<float>(rr(0.0, 360.0)), 0.0f});
    glm::vec4 wood = tinted({0.95, 0.95, 0.95}, L);
    add_box(ch.e, {0.0f, 0.25f, 0.0f}, {0.95f, 0.5f, 0.62f}, wood, wood_texture());
    add_box(ch.e, {0.0f, 0.08f, 0.0f}, {0.99f, 0.08f, 0.66f}, tinted({0.3, 0.31, 0.36}, L));
    ch.lid = engine::create(engine::Model::none, ch.e);
    // The lid's pivot sits on the upper back edge of the body, at half its depth of 0.62, and the
    // lid is offset forward by the same 0.31. Turning the pivot thus tips the lid up at the front.
    engine::set_pos(ch.lid, {0.0f, 0.5f, -0.31f});
    add_box(ch.lid, {0.0f, 0.09f, 0.31f}, {0.97f, 0.18f, 0.64f}, wood, wood_texture());
    add_box(ch.lid, {0.0f, 0.08f, 0.6f}, {0.16f, 0.14f, 0.1f}, C("#ffd23a"));
    furniture.chests.push_back(ch);
    return furniture.chests.size() - 1;
}

// A guest's own key press changes nothing here but the request; the chest opens there when the
// call comes again with from_net set. `opened` is set before the loot is drawn, so a second call
// drops nothing.
void open_chest(Chest& ch, int seat, bool from_net) {
    if (ch.opened) return;
    const int i = index_in(furniture.chests, ch);
    if (run.guest && !from_net) {
        report({.kind = Ev::furniture_asked, .seat = seat, .id = i, .text = "truhe"});
        return;
    }
    ch.opened = true;
    report({.kind = Ev::chest_opened, .seat = seat, .id = i});
    if (from_net) return;  // the loot arrives with the host's items
    // Each piece is chosen, placed and dropped before the next is drawn: both ends of an online
    // run must draw the chest and the items it makes in the same order.
    int n = 2 + ri(2);
    for (int k = 0; k < n; ++k) {
        const std::string& key = choice(CHEST_LOOT);
        double x = ch.x + rr(-0.4, 0.4);
        double z = ch.z + rr(-0.4, 0.4);
        drop_item(key, x, z, true);
    }
}

int near_chest(double x, double z) {
    for (size_t i = 0; i < furniture.chests.size(); ++i) {
        const Chest& c = furniture.chests[i];
        if (!c.opened && dist2(x, z, c.x, c.z) < CHEST_REACH2) return static_cast<int>(i);
    }
    return -1;
}

int near_door(double x, double z) {
    int best = -1;
    // The reach serves as the first value to beat, so one comparison tests both range and
    // nearness. Doors at 9 and then 4 give the second; one at exactly 17 is out of reach, and of
    // two equal ones the earlier stays. Open doors count too, since they can be closed.
    double best_d2 = DOOR_REACH2;
    for (size_t i = 0; i < furniture.doors.size(); ++i) {
        const Door& d = furniture.doors[i];
        double d2 = dist2(x, z, d.x, d.z);
        if (!d.destroyed && d2 < best_d2) {
            best = static_cast<int>(i);
            best_d2 = d2;
        }
    }
    return best;
}

int near_lever(double x, double z) {
    for (size_t i = 0; i < furniture.levers.size(); ++i) {
        const Lever& lv = furniture.levers[i];
        if (!lv.used && dist2(x, z, lv.x, lv.z) < LEVER_REACH2) return static_cast<int>(i);
    }
    return -1;
}

int near_closed_gate(double x, double z) {
    for (size_t i = 0; i < furniture.gates.size(); ++i) {
        const Door& g = furniture.gates[i];
        if (!g.open && !g.destroyed && dist2(x, z, g.x, g.z) < GATE_HINT2) return static_cast<int>(i);
    }
    return -1;
}

std::string furniture_prompt(double x, double z) {
    if (near_chest(x, z) >= 0) return "[E]  Truhe \u00f6ffnen";
    int door = near_door(x, z);
    // The lever is offered only when no door is in reach, because interact_furniture tries the
    // door first.
    if (door < 0 && near_lever(x, z) >= 0) return "[E]  Hebel umlegen";
    if (door >= 0) return std::string("[E]  T\u00fcr ") + (furniture.doors[static_cast<size_t>(door)].open ? "schlie\u00dfen" : "\u00f6ffnen");
    if (near_closed_gate(x, z) >= 0) return "Das Gitter ist verriegelt \u2014 irgendwo gibt es einen Hebel \u2026";
    return "";
}

// True means that something was in reach, not that it changed: a jammed door still uses up the key
// press.
bool interact_furniture(int seat) {
    if (!seat_active(seat)) return false;
    const Player& p = *players.seat[static_cast<size_t>(seat)].P;
    if (int i = near_chest(p.x, p.z); i >= 0) {
        open_chest(furniture.chests[static_cast<size_t>(i)], seat);
        return true;
    }
    if (int i = near_door(p.x, p.z); i >= 0) {
        toggle_door(furniture.doors[static_cast<size_t>(i)], seat);
        return true;
    }
    if (int i = near_lever(p.x, p.z); i >= 0) {
        pull_lever(furniture.levers[static_cast<size_t>(i)], seat);
        return true;
    }
    return false;
}

namespace {

// What players see and hear of the furniture: every change arrives as an event.
void door_moved(const Event& e, float angle, double vol) {
    if (e.id < 0 || e.id >= static_cast<int>(furniture.doors.size())) return;
    // The tween goes to a fixed angle, not by an amount, so a repeated event leaves the door in
    // the same position. An index outside the list is dropped before the sound as well.
    engine::tween(furniture.doors[static_cast<size_t>(e.id)].holder, engine::Prop::rot, {0.0f, angle, 0.0f, 0.0f}, 0.35f);
    sfx("tuer", vol);
}

}  // namespace

void wire_furniture_reactions() {
    wire(Ev::door_opened, [](const Event& e) { door_moved(e, -105.0f, 1.0); });
    wire(Ev::door_closed, [](const Event& e) { door_moved(e, 0.0f, 0.8); });
    wire(Ev::door_jammed, [](const Event&) { msg("Da steht etwas im Weg!", "orange"); });
    wire(Ev::door_smashed, [](const Event& e) {
        burst(e.x, 1.6, e.z, "#7a563a", 14, 6.0);
        splinters(e.x, e.z);
        msg("KRACH! Holz birst!", "orange");
        sfx("smash");
        shake(0.5f);
    });
    wire(Ev::lever_pulled, [](const Event& e) {
        if (e.id < 0 || e.id >= static_cast<int>(furniture.levers.size())) return;
        engine::tween(furniture.levers[static_cast<size_t>(e.id)].stick, engine::Prop::rot, {40.0f, 0.0f, 0.0f, 0.0f}, 0.25f);
        sfx("hebel");
    });
    wire(Ev::gate_raised, [](const Event& e) {
        engine::after(0.15f, [] { sfx("gitter"); });
        msg("Ein Gitter rasselt in die H\u00f6he \u2026", "yellow");
        // Only the occupant's line depends on the index; the rattle and the general message come
        // with each raised gate.
        if (e.id >= 0 && e.id < static_cast<int>(furniture.gates.size()) &&
            furniture.gates[static_cast<size_t>(e.id)].occupant == Occupant::mensch)
            msg("\"Endlich frei! Ich k\u00e4mpfe an deiner Seite.\"", "yellow");
    });
    wire(Ev::chest_opened, [](const Event& e) {
        if (e.id < 0 || e.id >= static_cast<int>(furniture.chests.size())) return;
        engine::tween(furniture.chests[static_cast<size_t>(e.id)].lid, engine::Prop::rot, {-100.0f, 0.0f, 0.0f, 0.0f}, 0.4f);
        sfx("truhe");
        msg("Die Truhe springt auf!", "yellow");
    });
}

}  // namespace mv
