#include "net/room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/random.h"
#include "base/text.h"
#include "base/util.h"
#include "combat/damage.h"
#include "core/buildinfo.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/trial.h"
#include "dungeon/doors.h"
#include "dungeon/world.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "items/weapons.h"
#include "net/dedicated.h"
#include "net/outbox.h"

namespace mv {

RoomHooks room_hooks;
SrvRoom srv_room;

namespace {

RoomLimits limits;

// How far beyond its weapon's reach (or the nova's) a blow may land, for the rounding of
// positions and the creature's own step.
constexpr double REACH_MARGIN = 2.5;
constexpr double NOVA_REACH = 7.0;
// Where a hit may land at all, measured from its player: the furthest a shot flies.
constexpr double SHOT_RANGE = 60.0;
// A second of hits may deal at most this many of the player's single-hit ceiling.
constexpr int HIT_BUDGET_PER_S = 4;
// The run's kills give the room's own first seat every level either player can have; a client's
// blows may already count a kill the room has not yet seen.
constexpr int LEVEL_MARGIN = 1;
// Walking, and what sprinting, haste and the lunge add to it (the players' own movement rule);
// the margin covers a frame's rounding and a shockwave's push beside the grace.
constexpr double SPRINT_FACTOR = 1.45, HASTE_FACTOR = 1.3, LUNGE_SPEED = 3.2, SPEED_MARGIN = 1.1;
// The ids the partner sees for a player's shots start here, above the creatures' own.
constexpr int PARTNER_SHOT_NID0 = MAX_SHOT_NID + 1;
// Lines about one connection: this many in a window, then one line saying how many were held back.
constexpr int LINES_PER_WINDOW = 5;
constexpr double LINE_WINDOW_S = 10.0;
constexpr size_t MAX_FIRES_ALIVE = 32;
constexpr double PICK_RANGE = 2.1;  // the game's own 2 units, and the positions' rounding
constexpr double USE_RANGE = 10.0, SHRINE_RANGE = 12.0;

// Console lines go out at once: an operator follows them live, and a crash must not eat them.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A line about one connection. A client that repeats itself cannot fill the operator's console:
// past a few lines in a window the rest are counted, and said as one line when the next opens.
void say_about(int cid, const std::string& line) {
    LineWindow& w = srv_room.line_windows[cid];
    if (srv_room.now - w.t0 >= LINE_WINDOW_S) {
        if (w.held > 0)
            say("SERVER: " + counted(w.held, "weitere Zeile", "weitere Zeilen") + " zu Verbindung " + std::to_string(cid) +
                " unterdr\u00fcckt.");
        w = LineWindow{srv_room.now, 0, 0};
    }
    if (w.n >= LINES_PER_WINDOW) {
        w.held += 1;
        return;
    }
    w.n += 1;
    say(line);
}

void send(int cid, const Json& msg) {
    if (dedicated.server) dedicated.server->send(cid, msg);
}

bool connected(int cid) {
    if (!dedicated.server) return false;
    std::vector<int> ids = dedicated.server->clients();
    return std::find(ids.begin(), ids.end(), cid) != ids.end();
}

Seat& seat_of_slot(int slot) { return players.seat[static_cast<size_t>(slot)]; }

RoomSlot new_slot(int cid, int slot, const std::string& name, const std::string& cls) {
    RoomSlot s;
    s.cid = cid;
    s.slot = slot;
    s.name = name;
    s.cls = cls;
    s.weapons = {class_def(cls).start};
    return s;
}

std::optional<int> free_slot() {
    for (int i = 0; i < 2; ++i)
        if (!srv_room.byslot[static_cast<size_t>(i)]) return i;
    return std::nullopt;
}

bool both_held() { return srv_room.byslot[0] && srv_room.byslot[1]; }

RoomSlot* slot_holder(int slot) {
    const std::optional<int>& cid = srv_room.byslot[static_cast<size_t>(slot)];
    if (!cid) return nullptr;
    auto it = srv_room.slots.find(*cid);
    return it == srv_room.slots.end() ? nullptr : &it->second;
}

void take_slot(int cid, int slot, const std::string& name, const std::string& cls) {
    srv_room.slots[cid] = new_slot(cid, slot, name, cls);
    srv_room.byslot[static_cast<size_t>(slot)] = cid;
    send(cid, {{"t", "waiting"}, {"slot", slot}, {"b", BUILD}});
}

Pos spawn_point() { return level.GW > 0 ? level.entrance : Pos{0.0, 0.0}; }

void reset_tracks() {
    const Pos p = spawn_point();
    for (auto& t : srv_room.track) t = Track{p.x, p.z, srv_room.now, limits.move_grace};
}

void resend_queue_positions() {
    int pos = 1;
    for (const QueuedPlayer& q : srv_room.queue) send(q.cid, {{"t", "queued"}, {"pos", pos++}});
}

void begin_game() {
    srv_room.started = true;
    srv_room.session += 1;
    srv_room.track = {};
    srv_room.seed = 1 + entropy_seed() % 999999;
    srv_room.stream = StreamState{};
    srv_room.send_t = 0.0;
    srv_room.markout = Json::array();
    RoomSlot& a = *slot_holder(0);
    RoomSlot& b = *slot_holder(1);
    run.online = true;
    run.guest = false;
    run.online_seed = static_cast<long long>(srv_room.seed);
    if (room_hooks.start_run) room_hooks.start_run(a.cls, srv_room.seed);
    // Both players' bodies live in their clients: the server moves them from their reports.
    players.seat[0].remote = true;
    players.seat[1].P = new_player(b.cls);
    players.seat[1].remote = true;
    const Pos p = spawn_point();
    players.seat[1].P->x = p.x;
    players.seat[1].P->z = p.z;
    srv_room.depth_sent = run.depth;
    reset_tracks();
    for (const RoomSlot* s : {&a, &b}) {
        const RoomSlot& other = s == &a ? b : a;
        send(s->cid, {{"t", "start"}, {"seed", srv_room.seed}, {"slot", s->slot}, {"peer_name", other.name}, {"peer_cls", other.cls}});
    }
    say("SERVER: Spiel gestartet \u2014 Seed " + std::to_string(srv_room.seed) + ", 2 Spieler.");
}

void admit_queue() {
    while (!srv_room.queue.empty() && !srv_room.started) {
        std::optional<int> slot = free_slot();
        if (!slot) break;
        QueuedPlayer q = srv_room.queue.front();
        srv_room.queue.pop_front();
        if (!connected(q.cid)) continue;
        take_slot(q.cid, *slot, q.name, q.cls);
        say("SERVER: " + q.name + " aus Warteschlange -> Slot " + std::to_string(*slot));
    }
    resend_queue_positions();
    if (!srv_room.started && both_held()) begin_game();
}

void on_ready(int cid, const Json& msg) {
    if (srv_room.slots.count(cid)) return;
    for (const QueuedPlayer& q : srv_room.queue)
        if (q.cid == cid) return;
    const std::string name = ready_name(msg), cls = ready_class(msg);
    std::optional<int> slot = free_slot();
    if (!srv_room.started && slot) {
        take_slot(cid, *slot, name, cls);
        say_about(cid, "SERVER: " + name + " bereit als Slot " + std::to_string(*slot));
        if (both_held()) begin_game();
        return;
    }
    if (srv_room.queue.size() >= limits.max_queue) {
        send(cid, {{"t", "ended"}, {"why", "queue_full"}});
        // Told once and gone: a turned-away client has nothing more to say to the room.
        if (dedicated.server) dedicated.server->close(cid);
        say_about(cid, "SERVER: " + name + " abgewiesen: Warteschlange voll.");
        return;
    }
    srv_room.queue.push_back({cid, name, cls});
    send(cid, {{"t", "queued"}, {"pos", srv_room.queue.size()}, {"b", BUILD}});
    say_about(cid, "SERVER: " + name + " in Warteschlange (Platz " + std::to_string(srv_room.queue.size()) + ")");
}

// A step that leaves the floor, or crosses a closed door, gate or standing secret wall on its way.
bool crosses_closed(double x0, double z0, double x1, double z1) {
    const double d = std::sqrt(dist2(x0, z0, x1, z1));
    const int n = std::max(1, static_cast<int>(std::ceil(d / 0.5)));
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const Tile tl = tile_at(x0 + (x1 - x0) * t, z0 + (z1 - z0) * t);
        if (grid_code(tl.x, tl.z) == 1 && !is_floor(tl.x, tl.z)) return true;
    }
    return false;
}

Pos slot_pos(int slot) {
    const std::optional<Track>& t = srv_room.track[static_cast<size_t>(slot)];
    if (t) return {t->x, t->z};
    const Seat& s = seat_of_slot(slot);
    return s.P ? Pos{s.P->x, s.P->z} : spawn_point();
}

double melee_reach(const RoomSlot& s) {
    const WeaponInst w = s.state && s.state->w ? *s.state->w : s.weapons.front();
    const WeaponDef* wd = weapon_def(w.type);
    return std::max(wd ? wd->rng : 0.0, NOVA_REACH) + REACH_MARGIN;
}

void apply_hits(RoomSlot& s, const ClientReport& r, Pos at) {
    const int cap = slot_damage_cap(s);
    if (srv_room.now - s.budget_t0 >= 1.0) {
        s.budget_t0 = srv_room.now;
        s.budget_used = 0;
    }
    const double reach = melee_reach(s);
    for (const auto& [id, reported] : r.hits) {
        Monster* m = find_monster(id);
        if (!m || m->dying > 0 || m->t->friendly || hidden(*m)) continue;
        const double d2 = dist2(m->x, m->z, at.x, at.z);
        if (d2 > SHOT_RANGE * SHOT_RANGE) continue;
        // A blow needs the body in reach and in sight; anything further, a believed shot beside it.
        const bool by_body = d2 <= reach * reach && has_los(at.x, at.z, m->x, m->z);
        if (!by_body && !spend_shot_for_hit(s.shots, m->x, m->z, srv_room.now)) continue;
        int dmg = std::clamp(reported, 0, cap);
        dmg = std::min(dmg, HIT_BUDGET_PER_S * cap - s.budget_used);
        if (dmg <= 0) continue;
        s.budget_used += dmg;
        apply_damage(*m, dmg, false, false, 0.22, s.slot);
        const Monster* after = find_monster(id);
        if (!after || after->dying > 0) s.kills += 1;
    }
}

void apply_picks(RoomSlot& s, const ClientReport& r, Pos at) {
    for (int nid : r.picks) {
        auto it = std::find_if(ground.items.begin(), ground.items.end(), [nid](const GroundItem& g) { return g.nid == nid; });
        if (it == ground.items.end() || dist2(it->x, it->z, at.x, at.z) >= PICK_RANGE * PICK_RANGE) continue;
        s.pok.push_back({it->nid, it->key, item_value_json(it->w), it->qty ? Json(*it->qty) : Json(nullptr)});
        if (const WeaponInst* w = std::get_if<WeaponInst>(&it->w); w && !w->type.empty()) s.weapons.push_back(*w);
        GroundItem gone = *it;
        ground.items.erase(it);
        engine::destroy(gone.e);
        if (ground.near_item == nid) ground.near_item.reset();
    }
}

void apply_fires(RoomSlot& s, const ClientReport& r, Pos at) {
    for (auto [x, z] : r.gfire) {
        if (shots.ground_fires.size() >= MAX_FIRES_ALIVE) return;
        if (dist2(x, z, at.x, at.z) > SHOT_RANGE * SHOT_RANGE || !spend_shot_for_fire(s.shots, x, z, srv_room.now)) continue;
        if (spawn_ground_fire(x, z)) s.fires_lit += 1;
    }
}

void apply_furniture(const RoomSlot& s, const ClientReport& r, Pos at) {
    for (int i : r.door)
        if (i < static_cast<int>(furniture.doors.size())) {
            Door& d = furniture.doors[static_cast<size_t>(i)];
            if (!d.open && can_use(at.x, at.z, d.x, d.z, USE_RANGE)) toggle_door(d, s.slot);
        }
    for (int i : r.lever)
        if (i < static_cast<int>(furniture.levers.size())) {
            Lever& lv = furniture.levers[static_cast<size_t>(i)];
            if (can_use(at.x, at.z, lv.x, lv.z, USE_RANGE)) pull_lever(lv, s.slot);
        }
    for (int i : r.chest)
        if (i < static_cast<int>(furniture.chests.size())) {
            Chest& ch = furniture.chests[static_cast<size_t>(i)];
            if (can_use(at.x, at.z, ch.x, ch.z, USE_RANGE)) open_chest(ch, s.slot);
        }
    for (int i : r.shrine)
        if (i < static_cast<int>(furniture.shrines.size())) {
            const Shrine& sh = furniture.shrines[static_cast<size_t>(i)];
            if (can_use(at.x, at.z, sh.x, sh.z, SHRINE_RANGE)) use_shrine(i, s.slot == 1 ? "P2" : "P1");
        }
}

// The weapon a report shows in hand joins what the slot is measured against, held to the best
// tier anything found on this depth can have.
void note_weapon(RoomSlot& s, const ClientReport& r) {
    if (!r.w) return;
    const WeaponDef* wd = weapon_def(r.w->type);
    if (!wd) return;
    if (wd->bow) s.bow_t = srv_room.now;
    WeaponInst w = *r.w;
    w.tier = std::min(w.tier, best_tier(run.depth));
    constexpr size_t MAX_KNOWN_WEAPONS = 32;
    if (s.weapons.size() < MAX_KNOWN_WEAPONS && std::find(s.weapons.begin(), s.weapons.end(), w) == s.weapons.end())
        s.weapons.push_back(w);
}

// What a report says of its player's life. A fallen player rises again only by the room's own
// revival at a level's start; its hit points never pass what its level allows.
void apply_life(const RoomSlot& s, const ClientReport& r) {
    Seat& seat = seat_of_slot(s.slot);
    if (!seat.P) return;
    Player& p = *seat.P;
    if (r.alive && !*r.alive) p.alive = false;
    if (r.hp && p.alive) p.hp = std::clamp(*r.hp, 0, slot_hp_cap(s));
}

void apply_events(RoomSlot& s, const ClientReport& r) {
    const Pos at = slot_pos(s.slot);
    if (r.pr) believe_shots(s.shots, *r.pr, at, srv_room.now - s.bow_t <= 1.0, srv_room.now);
    if (r.atk) s.atk_relay = true;
    for (auto [tx, tz] : r.mark)
        if (in_grid(tx, tz)) srv_room.markout.push_back({tx, tz, s.slot == 1 ? "P2" : "P1"});
    // A fallen player touches nothing.
    const Seat& seat = seat_of_slot(s.slot);
    if (seat.P && !seat.P->alive) return;
    apply_hits(s, r, at);
    apply_picks(s, r, at);
    apply_fires(s, r, at);
    apply_furniture(s, r, at);
}

void on_state(int cid, const Json& msg) {
    auto it = srv_room.slots.find(cid);
    // Only a run in progress takes a player's doings: a waiting player has no world to act in.
    if (it == srv_room.slots.end() || !srv_room.started) return;
    RoomSlot& s = it->second;
    auto d = msg.find("d");
    ClientReport r = read_client_report(d == msg.end() ? Json::object() : *d);
    // Position first, at the report's own arrival: the events are measured from where it stands.
    if (r.x && r.z) {
        auto [x, z] = validate_move(s.slot, *r.x, *r.z, srv_room.now);
        r.x = x;
        r.z = z;
    }
    note_weapon(s, r);
    apply_life(s, r);
    apply_events(s, r);
    ClientReport kept = r;
    // What the partner needs of it stays; the events were used.
    kept.hits.clear();
    kept.picks.clear();
    kept.gfire.clear();
    kept.door.clear();
    kept.lever.clear();
    kept.chest.clear();
    kept.shrine.clear();
    kept.mark.clear();
    if (s.state) {  // a field left out keeps its last value
        if (!kept.y) kept.y = s.state->y;
        if (!kept.rot) kept.rot = s.state->rot;
        if (!kept.hp) kept.hp = s.state->hp;
        if (!kept.alive) kept.alive = s.state->alive;
        if (!kept.w) kept.w = s.state->w;
    }
    s.state = std::move(kept);
    s.state_t = srv_room.now;
}

void on_kick(int cid) {
    if (!srv_room.started || srv_room.byslot[0] != cid) return;
    if (const RoomSlot* other = slot_holder(1)) send(other->cid, {{"t", "ended"}, {"why", "kicked"}, {"kills", other->kills}});
    send(cid, {{"t", "ended"}, {"why", "kick_done"}, {"kills", srv_room.slots[cid].kills}});
    room_end_session("kick", false);
}

void on_disconnect(int cid) {
    srv_room.line_windows.erase(cid);
    auto q = std::find_if(srv_room.queue.begin(), srv_room.queue.end(), [cid](const QueuedPlayer& p) { return p.cid == cid; });
    if (q != srv_room.queue.end()) srv_room.queue.erase(q);
    if (srv_room.slots.count(cid)) return room_end_session("Client " + std::to_string(cid) + " getrennt", true);
    resend_queue_positions();
    const bool empty = !dedicated.server || dedicated.server->clients().empty();
    if (empty && !srv_room.started && srv_room.queue.empty() && room_hooks.done) room_hooks.done();
}

void handle(int cid, const Json& msg) {
    auto t = msg.find("t");
    if (t == msg.end() || !t->is_string()) return;
    const std::string type = t->get<std::string>();
    if (type == "_connect") {
        say_about(cid, "SERVER: Verbindung " + std::to_string(cid) + " (" +
                           std::to_string(dedicated.server ? dedicated.server->clients().size() : 0) + " offen)");
    } else if (type == "_disconnect") {
        on_disconnect(cid);
    } else if (type == "ready") {
        on_ready(cid, msg);
    } else if (type == "kick") {
        on_kick(cid);
    } else if (type == "endroom") {
        if (srv_room.byslot[0] == cid) room_end_session("host", true);
    } else if (type == "s") {
        on_state(cid, msg);
    } else if (type == "ping") {
        send(cid, {{"t", "pong"}});
    }
}

// Each slot's seat follows its accepted report.
void drive_players() {
    for (int slot = 0; slot < 2; ++slot) {
        RoomSlot* s = slot_holder(slot);
        Seat& seat = seat_of_slot(slot);
        if (!s || !s->state || !seat.P) continue;
        const ClientReport& r = *s->state;
        Player& p = *seat.P;
        const Pos at = slot_pos(slot);
        p.x = at.x;
        p.z = at.z;
        seat.p_y = r.y.value_or(0.0);
        if (r.rot) seat.yaw = *r.rot;
    }
}

void check_exit() {
    if (!in_state(State::play) || !level.exit_pos) return;
    for (int slot = 0; slot < 2; ++slot) {
        if (!seat_active(slot)) continue;
        const Player& p = *seat_of_slot(slot).P;
        if (dist2(p.x, p.z, level.exit_pos->x, level.exit_pos->z) >= 2.2 * 2.2) continue;
        if (room_hooks.descend) room_hooks.descend();
        srv_room.track = {};
        const int session = srv_room.session;
        // The clients build the new level from the shared seed and stand at its entrance; a
        // run that ended meanwhile must not have its successor's players moved.
        engine::after(0.55f, [session] {
            if (srv_room.session == session && srv_room.started) reset_tracks();
        });
        return;
    }
}

void hand_out_damage() {
    for (const PeerDamage& d : outbox.peer_damage)
        if (d.seat >= 0 && d.seat < 2)
            if (RoomSlot* s = slot_holder(d.seat)) s->pd.push_back({d.amount, d.source});
    outbox.peer_damage.clear();
}

void add_partner(Json& d, const Json& world, RoomSlot& other) {
    const Seat& seat = seat_of_slot(other.slot);
    const Pos at = slot_pos(other.slot);
    const ClientReport* r = other.state ? &*other.state : nullptr;
    d["x"] = round_to(at.x, 2);
    d["z"] = round_to(at.z, 2);
    d["y"] = r && r->y ? round_to(*r->y, 2) : 0.0;
    d["rot"] = r && r->rot ? round_to(*r->rot, 1) : 0.0;
    d["hp"] = seat.P ? seat.P->hp : 100;
    d["alive"] = seat.P ? seat.P->alive : true;
    if (r && r->w) d["w"] = {r->w->type, r->w->tier};
    if (other.atk_relay) {
        d["atk"] = 1;
        other.atk_relay = false;
    }
    // The partner's shots ride along with the creatures', renumbered so the two never collide
    // (their ids were held below the offset when read).
    const auto flying = flying_shots(other.shots, srv_room.now);
    if (!flying.empty()) {
        Json pr = world.contains("pr") ? world["pr"] : monster_shots();
        for (const auto& [nid, p] : flying)
            pr.push_back({PARTNER_SHOT_NID0 + nid, p->kind, round_to(p->x, 2), round_to(p->y, 2), round_to(p->z, 2)});
        d["pr"] = std::move(pr);
    }
}

void stream_world(double dt) {
    srv_room.send_t -= dt;
    if (srv_room.send_t > 0) return;
    // The remainder carries over, so 30 frames a second still send 20 messages; a stall never
    // turns into a burst.
    srv_room.send_t = std::max(0.0, srv_room.send_t + 0.05);
    if (srv_room.depth_sent != run.depth) {  // a new level: its furniture is new to everyone
        srv_room.depth_sent = run.depth;
        srv_room.stream.world_sig.clear();
    }
    const Json world = world_part(srv_room.stream, srv_room.markout);
    for (int slot = 0; slot < 2; ++slot) {
        RoomSlot* s = slot_holder(slot);
        if (!s) continue;
        Json d = world;
        if (RoomSlot* other = slot_holder(1 - slot)) add_partner(d, world, *other);
        if (!s->pok.empty()) {
            d["pok"] = std::move(s->pok);
            s->pok = Json::array();
        }
        if (!s->pd.empty()) {
            d["pd"] = std::move(s->pd);
            s->pd = Json::array();
        }
        send(s->cid, {{"t", "s"}, {"d", std::move(d)}});
    }
}

}  // namespace

void room_configure(const RoomLimits& l) { limits = l; }

namespace {

// The highest level either player can have: the room's first seat gains every kill's experience.
int level_bound() {
    int lv = 1;
    for (const Seat& seat : players.seat)
        if (seat.P) lv = std::max(lv, seat.P->level);
    return lv;
}

// The hardest hit a player of class `c` at level `lv` lands with `w`: a full blow (its bonuses,
// a strength potion, the best roll, a critical overhead strike on bone), a fully drawn arrow, a
// bolt, or the fire spell with the staff's bonus.
double weapon_hit_cap(const WeaponInst& w, const ClassDef& c, int lv) {
    const WeaponDef* wd = weapon_def(w.type);
    if (!wd) return 0.0;
    const double tier = TIERS[static_cast<size_t>(std::clamp(w.tier, 0, TIER_MAX))].factor;
    const double blow = (wdmg(w) + c.mbonus + lv / 2 + 3 + 5) * 2.0 * 1.15 * std::max(1.0, wd->bone);
    double shot = 0.0;
    if (wd->bow) shot = 24.0 * tier + lv / 2;
    if (wd->bolt) shot = wd->bolt->dmg * tier + lv;
    const double fire = c.fire + 2.0 * lv + (wd->magic ? wd->magic + 3.0 * w.tier : 0.0);
    return std::max({blow, shot, fire});
}

}  // namespace

int slot_damage_cap(const RoomSlot& s) {
    const ClassDef& c = class_def(s.cls);
    const int lv = level_bound() + LEVEL_MARGIN;
    double cap = 30.0 + 3.0 * lv;  // the nova scroll, whatever is in hand
    cap = std::max(cap, weapon_hit_cap(WeaponInst{"faust", 0}, c, lv));
    for (const WeaponInst& w : s.weapons) cap = std::max(cap, weapon_hit_cap(w, c, lv));
    return std::min(600, static_cast<int>(std::ceil(cap)));
}

int slot_hp_cap(const RoomSlot& s) { return class_def(s.cls).hp + 7 * (level_bound() - 1); }

double slot_top_speed(int slot) {
    const RoomSlot* s = slot < 0 || slot > 1 ? nullptr : slot_holder(slot);
    if (!s) return limits.move_max_speed;
    const double v = (class_def(s->cls).speed * SPRINT_FACTOR * HASTE_FACTOR + LUNGE_SPEED) * SPEED_MARGIN;
    return std::min(limits.move_max_speed, v);
}

// In reach and in sight of something the player uses. The line may end anywhere in the thing's
// own tile (a closed door's or a lever's tile is not open floor, and a player stands a whole
// tile's half or more from its middle); every tile before that must be open.
bool can_use(double px, double pz, double ox, double oz, double range) {
    const double d2 = dist2(px, pz, ox, oz);
    if (d2 >= range * range) return false;
    const Tile goal = tile_at(ox, oz);
    const int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(d2) / 0.25)));
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const Tile tl = tile_at(px + (ox - px) * t, pz + (oz - pz) * t);
        if (tl == goal) return true;
        if (!is_floor(tl.x, tl.z)) return false;
    }
    return true;
}

std::pair<double, double> validate_move(int slot, double x, double z, double now) {
    std::optional<Track>& tr = srv_room.track[static_cast<size_t>(slot)];
    if (!tr) {
        const Pos p = spawn_point();
        tr = Track{p.x, p.z, now, limits.move_grace};
    }
    Track& t = *tr;
    const double e = std::clamp(now - t.t, 0.0, 0.5);
    // The grace absorbs a report that arrives late and one that comes early; it refills at its
    // own size a second, so reporting faster than the clock buys no speed.
    t.grace = std::min(limits.move_grace, t.grace + limits.move_grace * e);
    t.t = std::max(t.t, now);
    if (!std::isfinite(x) || !std::isfinite(z)) return {t.x, t.z};
    const double d = std::sqrt(dist2(x, z, t.x, t.z));
    if (d < 0.02) return {t.x, t.z};
    const double by_speed = slot_top_speed(slot) * e;
    if (d > limits.move_hard_limit || d > by_speed + t.grace) return {t.x, t.z};
    const Tile tl = tile_at(x, z);
    if (!is_floor(tl.x, tl.z) || crosses_closed(t.x, t.z, x, z)) return {t.x, t.z};
    t.grace -= std::max(0.0, d - by_speed);
    t.x = x;
    t.z = z;
    return {x, z};
}

void room_end_session(const std::string& why, bool notify) {
    if (notify)
        for (const auto& [cid, s] : srv_room.slots) send(cid, {{"t", "ended"}, {"why", why}, {"kills", s.kills}});
    for (const auto& [cid, s] : srv_room.slots)
        if (srv_room.started) say("SERVER: " + s.name + " hat " + std::to_string(s.kills) + " Gegner besiegt.");
    srv_room.slots.clear();
    srv_room.byslot = {};
    srv_room.started = false;
    srv_room.seed = 0;
    srv_room.markout = Json::array();
    srv_room.track = {};
    srv_room.session += 1;
    run.online = false;
    for (Seat& s : players.seat) s.remote = false;
    outbox.peer_damage.clear();
    game.state = State::menu;
    say("SERVER: Runde beendet (" + why + "). Warteschlange: " + std::to_string(srv_room.queue.size()) + ".");
    admit_queue();
    if (room_hooks.done) room_hooks.done();
}

void room_victory() { room_end_session("sieg", true); }

void room_frame(double dt) {
    dt = std::clamp(dt, 0.001, 0.1);
    srv_room.now += dt;
    if (!dedicated.server) return;
    for (auto& [cid, msg] : dedicated.server->poll()) {
        // One bad message costs only itself: the room and the other player's run go on.
        try {
            handle(cid, msg);
        } catch (const std::exception& e) {
            say_about(cid, "SERVER: Nachricht von " + std::to_string(cid) + " verworfen: " + e.what());
        }
    }
    if (!srv_room.started) return;
    drive_players();
    if (in_state(State::play)) simulate_world(dt);
    check_exit();
    hand_out_damage();
    stream_world(dt);
}

}  // namespace mv
