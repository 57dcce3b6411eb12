// The dedicated server's room with real peers on loopback: slots, the queue, the run's start and
// stream, kicks and the room's end, a holder leaving on the way down, the boss's fall, and
// reports no honest client sends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/files.h"
#include "base/util.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "engine/app.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "net/dedicated.h"
#include "net/net_client.h"
#include "net/room.h"
#include "tests/net/wait.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

struct Peer {
    NetClient c;
    std::vector<Json> got;
    void drain() {
        for (Json& m : c.poll()) got.push_back(std::move(m));
    }
    // The messages of one type received so far.
    std::vector<Json> of(const std::string& t) const {
        std::vector<Json> out;
        for (const Json& m : got)
            if (mvtest::type_of(m) == t) out.push_back(m);
        return out;
    }
    std::optional<Json> last(const std::string& t) const {
        std::vector<Json> l = of(t);
        if (l.empty()) return std::nullopt;
        return l.back();
    }
};

constexpr double FRAME = 1.0 / 30.0;

struct Room : ::testing::Test {
    TempCwd cwd;
    std::vector<std::unique_ptr<Peer>> peers;

    void SetUp() override {
        make_startup_textures();
        write_file_atomic(TUT_FLAG, "ok");
        fresh_screens();
        reset_run();
        startup.SERVER = true;
        install_room_hooks();
        room_configure({});
        srv_room = SrvRoom{};
        NetServerOptions opt;
        opt.host = "127.0.0.1";
        dedicated.server = std::make_unique<NetServer>(opt);
        ASSERT_TRUE(dedicated.server->start(0));
    }
    void TearDown() override {
        peers.clear();
        dedicated.server.reset();
        srv_room = SrvRoom{};
        startup.SERVER = false;
        reset_run();
        engine::tweens_reset();
        engine::ui_reset();
    }

    // Server frames until `done` holds; bounded by frames and by the wall clock.
    bool step_until(const std::function<bool()>& done, int max_frames = 900) {
        for (int i = 0; i < max_frames; ++i) {
            room_frame(FRAME);
            engine::tweens_step(static_cast<float>(FRAME));
            for (auto& p : peers) p->drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void step(int frames) {
        step_until([] { return false; }, frames);
    }

    Peer& connect() {
        peers.push_back(std::make_unique<Peer>());
        Peer& p = *peers.back();
        p.c.connect("ws://127.0.0.1:" + std::to_string(dedicated.server->port()));
        EXPECT_TRUE(step_until([&] { return p.c.status() == "connected"; }));
        return p;
    }
    Peer& ready(const std::string& name, const std::string& cls) {
        Peer& p = connect();
        p.c.send({{"t", "ready"}, {"name", name}, {"cls", cls}, {"b", 1}});
        return p;
    }
    // Two players in a started run.
    std::pair<Peer*, Peer*> start_pair() {
        Peer& a = ready("Anna", "krieger");
        EXPECT_TRUE(step_until([&] { return a.last("waiting").has_value(); }));
        Peer& b = ready("Bert", "magier");
        EXPECT_TRUE(step_until([&] { return a.last("start") && b.last("start"); }));
        return {&a, &b};
    }
    // A report as an honest client sends it, plus `extra`.
    static Json report(double x, double z, Json extra = Json::object()) {
        Json d = {{"x", x}, {"z", z}, {"y", 0.0}, {"rot", 0.0}, {"hp", 100}, {"alive", true}, {"b", 1}};
        d.update(extra);
        return {{"t", "s"}, {"d", d}};
    }
    // The partner's position as the newest state message to `p` tells it.
    static std::optional<Pos> partner_seen(const Peer& p) {
        std::vector<Json> s = p.of("s");
        for (auto it = s.rbegin(); it != s.rend(); ++it)
            if ((*it)["d"].contains("x")) return Pos{(*it)["d"]["x"].get<double>(), (*it)["d"]["z"].get<double>()};
        return std::nullopt;
    }
    // A floor tile centre `tiles` tiles from the entrance along +x or +z, whichever is open.
    static std::optional<Pos> floor_near_entrance(double at_least) {
        const Pos e = level.entrance;
        for (double d = at_least; d < at_least + 3.0; d += 0.25)
            for (Pos p : {Pos{e.x + d, e.z}, Pos{e.x - d, e.z}, Pos{e.x, e.z + d}, Pos{e.x, e.z - d}}) {
                Tile t = tile_at(p.x, p.z);
                if (is_floor(t.x, t.z) && has_los(e.x, e.z, p.x, p.z)) return p;
            }
        return std::nullopt;
    }
    // Opens `tiles` floor tiles in a row from the entrance's tile along the first direction the
    // grid has room for, and returns the step from one tile's middle to the next's.
    static std::optional<Pos> open_row(int tiles) {
        const Tile t = tile_at(level.entrance.x, level.entrance.z);
        for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            if (!in_grid(t.x + dx * (tiles + 1), t.z + dz * (tiles + 1))) continue;
            for (int i = 0; i <= tiles; ++i) set_floor(t.x + dx * i, t.z + dz * i, true);
            return Pos{dx * TILE, dz * TILE};
        }
        return std::nullopt;
    }
    static void set_floor(int tx, int tz, bool open) {
        level.grid[static_cast<size_t>(tz * level.GW + tx)] = open ? 1 : 0;
        level.blocked_tiles.erase({tx, tz});
    }
    // A creature that outlives every hit of a test and never moves, away from the entrance by `step` × `n`.
    static Monster* target(Pos step, double n) {
        Monster* m = spawn_monster("skelett", level.entrance.x + step.x * n, level.entrance.z + step.z * n);
        if (!m) return nullptr;
        m->hp = m->maxhp = 5000;
        m->stagger_t = 1e6;  // stands where it was put
        return m;
    }
    // Every shot id the partner was shown.
    static std::vector<long long> partner_shot_ids(const Peer& p) {
        std::vector<long long> ids;
        for (const Json& s : p.of("s"))
            if (s["d"].contains("pr"))
                for (const Json& e : s["d"]["pr"]) ids.push_back(e[0].get<long long>());
        return ids;
    }
};

TEST_F(Room, TwoSlotsStartARunTheThirdQueuesAndTheWorldStreamsAtTwentyHertz) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    EXPECT_EQ((*a->last("waiting"))["slot"], 0);
    EXPECT_EQ((*b->last("waiting"))["slot"], 1);
    const Json sa = *a->last("start"), sb = *b->last("start");
    EXPECT_EQ(sa["seed"], sb["seed"]);
    EXPECT_GE(sa["seed"].get<int>(), 1);
    EXPECT_LE(sa["seed"].get<int>(), 999999);
    EXPECT_EQ(sa["peer_name"], "Bert");
    EXPECT_EQ(sa["peer_cls"], "magier");
    EXPECT_EQ(sb["peer_name"], "Anna");
    EXPECT_TRUE(srv_room.started);
    EXPECT_EQ(run.depth, 1);
    // The online partner is the server's second seat, and no local second player.
    EXPECT_TRUE(players.seat[1].P && players.seat[1].remote && players.seat[0].remote);
    EXPECT_FALSE(coop_balance_active());

    Peer& c = ready("Carla", "schurke");
    ASSERT_TRUE(step_until([&] { return c.last("queued").has_value(); }));
    EXPECT_EQ((*c.last("queued"))["pos"], 1);
    EXPECT_TRUE((*c.last("queued")).contains("b"));

    // One second of server frames: about 20 messages each, the monster list in every second.
    const size_t before = a->of("s").size();
    const long tick0 = srv_room.stream.tick;
    step(30);
    EXPECT_EQ(srv_room.stream.tick - tick0, 20);
    // What is still on its way arrives without further frames.
    ASSERT_TRUE(mvtest::wait_until([&] {
        a->drain();
        return a->of("s").size() >= before + 20;
    }));
    std::vector<Json> s = a->of("s");
    const size_t n = 20;
    int with_m = 0;
    for (size_t i = before; i < before + n; ++i) {
        const Json& d = s[i]["d"];
        EXPECT_TRUE(d.contains("b") && d.contains("lvl"));
        if (d.contains("m")) {
            ++with_m;
            for (const Json& m : d["m"]) EXPECT_EQ(m.size(), 9u);
        }
    }
    EXPECT_EQ(with_m, 10);
    EXPECT_TRUE(c.of("s").empty());  // the queue sees nothing of the run

    // A step Anna reports reaches Bert as her position.
    std::optional<Pos> to = floor_near_entrance(1.5);
    ASSERT_TRUE(to);
    a->c.send(report(to->x, to->z));
    ASSERT_TRUE(step_until([&] {
        auto seen = partner_seen(*b);
        return seen && std::abs(seen->x - round_to(to->x, 2)) < 0.011 && std::abs(seen->z - round_to(to->z, 2)) < 0.011;
    }));
}

TEST_F(Room, OnlyTheRoomHostKicksAndEndsTheRoomAndTheQueueMovesUp) {
    Peer& a = ready("Anna", "krieger");
    ASSERT_TRUE(step_until([&] { return a.last("waiting").has_value(); }));
    a.c.send({{"t", "kick"}});  // before the run: nothing
    step(5);
    EXPECT_FALSE(a.last("ended"));
    Peer& b = ready("Bert", "magier");
    ASSERT_TRUE(step_until([&] { return b.last("start").has_value(); }));
    Peer& c = ready("Carla", "schurke");
    ASSERT_TRUE(step_until([&] { return c.last("queued").has_value(); }));

    b.c.send({{"t", "kick"}});  // from slot 1: nothing
    step(5);
    EXPECT_TRUE(srv_room.started);
    a.c.send({{"t", "kick"}});
    ASSERT_TRUE(step_until([&] { return b.last("ended") && a.last("ended"); }));
    EXPECT_EQ((*b.last("ended"))["why"], "kicked");
    EXPECT_EQ((*a.last("ended"))["why"], "kick_done");
    // The queue's first takes slot 0 at once.
    ASSERT_TRUE(step_until([&] { return c.last("waiting").has_value(); }));
    EXPECT_EQ((*c.last("waiting"))["slot"], 0);
    EXPECT_FALSE(srv_room.started);

    // The new room host dissolves a room that never started.
    c.c.send({{"t", "endroom"}});
    ASSERT_TRUE(step_until([&] { return c.last("ended").has_value(); }));
    EXPECT_EQ((*c.last("ended"))["why"], "host");
    EXPECT_TRUE(srv_room.slots.empty());
}

// A slot holder leaves while the pair steps down: the descent and the re-anchoring of the ended
// run must not reach into the next one.
TEST_F(Room, AHolderLeavingMidDescentLeavesTheNextRunAlone) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    Peer& c = ready("Carla", "schurke");
    Peer& d = ready("Dora", "krieger");
    ASSERT_TRUE(step_until([&] { return c.last("queued") && d.last("queued"); }));
    ASSERT_TRUE(level.exit_pos);
    players.seat[0].P->x = level.exit_pos->x;  // Anna stands at the ladder (no report yet moves her)
    players.seat[0].P->z = level.exit_pos->z;
    step(1);
    ASSERT_TRUE(in_state(State::fade));
    a->c.close();
    ASSERT_TRUE(step_until([&] { return b->last("ended").has_value(); }));
    EXPECT_EQ((*b->last("ended"))["why"].get<std::string>().rfind("Client ", 0), 0u);
    ASSERT_TRUE(step_until([&] { return c.last("start") && d.last("start"); }));
    EXPECT_EQ(run.depth, 1);
    // Carla steps off the entrance at once; the old run's timers, had they survived, would now
    // take the next level or pull her back to the entrance.
    std::optional<Pos> to = floor_near_entrance(1.5);
    ASSERT_TRUE(to);
    c.c.send(report(to->x, to->z));
    step(30);
    EXPECT_EQ(run.depth, 1);
    EXPECT_TRUE(in_state(State::play));
    ASSERT_TRUE(srv_room.track[0]);
    EXPECT_NEAR(srv_room.track[0]->x, to->x, 1e-9);
    EXPECT_NEAR(srv_room.track[0]->z, to->z, 1e-9);
}

TEST_F(Room, TheBossFallingEndsTheRunForBothAsAVictory) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    ASSERT_TRUE(run_hooks.victory);
    run_hooks.victory();
    ASSERT_TRUE(step_until([&] { return a->last("ended") && b->last("ended"); }));
    EXPECT_EQ((*a->last("ended"))["why"], "sieg");
    EXPECT_EQ((*b->last("ended"))["why"], "sieg");
    EXPECT_FALSE(srv_room.started);
    EXPECT_FALSE(run.online);
}

// A fresh run forgets what the last one's shrines did to the level population.
TEST_F(Room, EachRunStartsWithFreshShrineAndStalkerCounters) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    run.shrines_cleared = 5;
    run.calm_levels = 3;
    run.force_shrine = run.force_jaeger = true;
    a->c.send({{"t", "endroom"}});
    ASSERT_TRUE(step_until([&] { return b->last("ended").has_value(); }));
    Peer& c = ready("Carla", "schurke");
    Peer& d = ready("Dora", "krieger");
    ASSERT_TRUE(step_until([&] { return c.last("start") && d.last("start"); }));
    EXPECT_EQ(run.shrines_cleared, 0);
    EXPECT_EQ(run.calm_levels, 0);
    EXPECT_FALSE(run.force_shrine || run.force_jaeger);
}

// Reports no honest client sends. After each, the server still runs, nothing the table forbids
// happened, and the honest partner keeps receiving the world.
TEST_F(Room, HostileReportsAreDroppedFieldByFieldAndThePartnerPlaysOn) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    const Pos e = level.entrance;
    std::optional<Pos> wall;
    for (int dx = -6; dx <= 6 && !wall; ++dx)
        for (int dz = -6; dz <= 6 && !wall; ++dz) {
            Tile t = tile_at(e.x, e.z);
            if (!is_floor(t.x + dx, t.z + dz) && in_grid(t.x + dx, t.z + dz))
                wall = Pos{(t.x + dx + 0.5) * TILE, (t.z + dz + 0.5) * TILE};
        }
    ASSERT_TRUE(wall);
    Monster* far = spawn_monster("ratte", e.x + 80.0, e.z);
    const int far_id = far ? far->net_id : 999999;
    const int items_before = static_cast<int>(ground.items.size());
    const std::string huge(3000, '1');
    const std::vector<std::string> rows = {
        R"({"t":"s","d":5})",
        R"({"t":"s","d":[1,2,3]})",
        R"({"t":"s"})",
        R"({"t":"s","d":{"x":"1","z":"2"}})",
        R"({"t":"s","d":{"x":true,"z":false}})",
        R"({"t":"s","d":{"x":[1],"z":{"a":1}}})",
        R"({"t":"s","d":{"x":1e999,"z":0}})",
        R"({"t":"s","d":{"x":-1e308,"z":1e308}})",
        R"({"t":"s","d":{"hp":"100","alive":"yes","rot":null,"y":[]}})",
        R"({"t":"s","d":{"w":["excalibur",9]}})",
        R"({"t":"s","d":{"w":["schwert",true]}})",
        R"({"t":"s","d":{"w":"schwert"}})",
        R"({"t":"s","d":{"atk":"1","pr":[[1,"nuke",0,0,0],[-1,"pfeil",0,0,0],"x",[1,"feuer",1e999,0,0]]}})",
        R"({"t":"s","d":{"hits":[[)" + std::to_string(far_id) + R"(,10000]]}})",
        R"({"t":"s","d":{"hits":[[-1,5],["7",5],[true,5],[1.5,5],null,[1]]}})",
        R"({"t":"s","d":{"hits":)" + std::string("[") + [&] {
            std::string l;
            for (int i = 0; i < 400; ++i) l += (i ? "," : "") + std::string("[1,1]");
            return l;
        }() + "]}}",
        R"({"t":"s","d":{"picks":[-5,"3",1.0,99999999999]}})",
        R"({"t":"s","d":{"gfire":[[0,0],["a",1],[1e999,1]]}})",
        R"({"t":"s","d":{"door":[-1,99999,"0",true],"lever":[99999],"chest":[-3],"shrine":[99999]}})",
        R"({"t":"s","d":{"mark":[[-1,0,"P2"],[100000,5],["1",2]]}})",
        R"({"t":"s","d":{"mark":[)" + huge + R"(]}})",
        R"({"t":"ready","name":{"x":1},"cls":["magier"]})",
        R"({"t":"_disconnect"})",
        R"([1,2,3])",
        "not json at all",
    };
    for (const std::string& r : rows) {
        SCOPED_TRACE(r.substr(0, 80));
        // The raw text goes out as it is: the client's own encoder would never send some of it.
        Json parsed = Json::parse(r, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) a->c.send(parsed);
        step(2);
        EXPECT_TRUE(srv_room.started);
    }
    // Teleports, walls and a speed hack: the partner keeps seeing the last accepted place.
    for (Pos p : {Pos{e.x + 81.0, e.z}, Pos{e.x + 3.0 + 2.0 * TILE, e.z}, *wall}) {
        a->c.send(report(p.x, p.z));
        step(2);
        EXPECT_NEAR(srv_room.track[0]->x, e.x, 1e-9);
        EXPECT_NEAR(srv_room.track[0]->z, e.z, 1e-9);
    }
    const size_t s_before = b->of("s").size();
    step(10);
    EXPECT_GT(b->of("s").size(), s_before);
    EXPECT_EQ(ground.items.size(), static_cast<size_t>(items_before));
    if (Monster* m = find_monster(far_id)) {
        EXPECT_EQ(m->hp, m->maxhp);  // 80 units off: no hit
    }
    EXPECT_TRUE(srv_room.markout.empty());
    const Player& anna = *players.seat[0].P;
    EXPECT_TRUE(anna.alive);
    EXPECT_LE(anna.hp, class_def("krieger").hp + 7 * 49);
    EXPECT_EQ(srv_room.queue.size(), 0u);
}

// The server-side numbers of a report: clamps and wraps, the damage cap, picks and hits within
// their ranges only, and the source of a marker set by the server.
TEST_F(Room, ReportsAreClampedAndEventsCountOnlyInRange) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    const Pos e = level.entrance;
    a->c.send(report(e.x, e.z, {{"hp", 99999}, {"rot", 725.0}, {"y", 9.0}}));
    step(3);
    EXPECT_EQ(players.seat[0].P->hp, class_def("krieger").hp);  // a level-1 warrior's whole life
    EXPECT_NEAR(players.seat[0].yaw, 5.0, 1e-9);
    EXPECT_NEAR(players.seat[0].p_y, 1.2, 1e-9);

    Monster* near = spawn_monster("skelett", e.x + 1.0, e.z);
    ASSERT_TRUE(near);
    near->hp = near->maxhp = 5000;
    const int id = near->net_id;
    a->c.send(report(e.x, e.z, {{"hits", {{id, 10000}, {id, 10000}}}}));
    step(3);
    Monster* m = find_monster(id);
    ASSERT_TRUE(m);
    const RoomSlot* anna = nullptr;
    for (const auto& [cid, s] : srv_room.slots)
        if (s.slot == 0) anna = &s;
    ASSERT_TRUE(anna);
    const int cap = slot_damage_cap(*anna);
    EXPECT_LE(cap, 600);
    EXPECT_EQ(m->hp, 5000 - cap);  // one hit (ids are distinct), cut to the cap
    EXPECT_EQ(engine::time_scale(), 1.0f);  // no hit-stop slows the server's clock

    // A pick at 4 units is out of the game's reach; at 1 unit it goes to the picker alone.
    GroundItem far_item, near_item;
    far_item.key = near_item.key = "brot";
    far_item.x = e.x + 4.0;
    near_item.x = e.x + 1.0;
    far_item.z = near_item.z = e.z;
    far_item.nid = 77001;
    near_item.nid = 77002;
    ground.items.push_back(far_item);
    ground.items.push_back(near_item);
    a->c.send(report(e.x, e.z, {{"picks", {77001, 77002}}, {"mark", {{1, 1, "XX"}}}}));
    auto got = [](const Peer* p, const char* key) {
        for (const Json& s : p->of("s"))
            if (s["d"].contains(key)) return true;
        return false;
    };
    ASSERT_TRUE(step_until([&] { return got(a, "pok") && got(b, "mk"); }));
    Json pok;
    for (const Json& s : a->of("s"))
        if (s["d"].contains("pok")) pok = s["d"]["pok"];
    ASSERT_EQ(pok.size(), 1u);
    EXPECT_EQ(pok[0][0], 77002);
    for (const Json& s : b->of("s")) EXPECT_FALSE(s["d"].contains("pok"));
    EXPECT_TRUE(find_item(77001));
    EXPECT_FALSE(find_item(77002));
    bool marked = false;
    for (const Json& s : b->of("s"))
        if (s["d"].contains("mk")) {
            EXPECT_EQ(s["d"]["mk"][0][2], "P1");
            marked = true;
        }
    EXPECT_TRUE(marked);
}


// A made-up shot proves nothing: one listed 30 units off beside a creature, never seen leaving its
// shooter, lets no hit land and no fire burn there, and a blow through rock from within reach
// lands only once the rock is gone.
TEST_F(Room, MadeUpShotsAndBlowsThroughRockDoNothing) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    const Pos e = level.entrance;
    std::optional<Pos> row = open_row(8);
    ASSERT_TRUE(row);
    Monster* far = target(*row, 7.5);  // 30 units off
    ASSERT_TRUE(far);
    const int far_id = far->net_id;
    const Pos fp{far->x, far->z};
    a->c.send(report(e.x, e.z, {{"w", {"bogen", 2}}}));
    step_until([] { return false; }, 2);
    for (int i = 0; i < 10; ++i) {
        a->c.send(report(e.x, e.z, {{"pr", {{1 + i, "feuer", fp.x - 1.0, 1.0, fp.z}}}, {"hits", {{far_id, 30}}},
                                    {"gfire", {{fp.x, fp.z}, {fp.x + 0.5, fp.z}}}}));
        step(2);
    }
    ASSERT_TRUE(find_monster(far_id));
    EXPECT_EQ(find_monster(far_id)->hp, 5000);
    EXPECT_TRUE(shots.ground_fires.empty());

    // Two tiles off, well within a blow's reach, but with rock between.
    Monster* near = target(*row, 2.0);
    ASSERT_TRUE(near);
    const int near_id = near->net_id;
    const Tile mid = tile_at(e.x + row->x, e.z + row->z);
    set_floor(mid.x, mid.z, false);
    a->c.send(report(e.x, e.z, {{"hits", {{near_id, 20}}}}));
    step(3);
    EXPECT_EQ(find_monster(near_id)->hp, 5000);
    set_floor(mid.x, mid.z, true);
    a->c.send(report(e.x, e.z, {{"hits", {{near_id, 20}}}}));
    ASSERT_TRUE(step_until([&] { return find_monster(near_id)->hp < 5000; }, 30));
    EXPECT_EQ(find_monster(near_id)->hp, 4980);
}

// An honest shot: it leaves its shooter, flies straight at a fire arrow's pace, and what it
// reaches it hits once; a fire arrow lights one fire where it came down, however many the report
// asks for.
TEST_F(Room, AShotSeenLeavingItsShooterHitsOnceAndLightsOneFire) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    const Pos e = level.entrance;
    std::optional<Pos> row = open_row(5);
    ASSERT_TRUE(row);
    Monster* m = target(*row, 3.0);  // 12 units off
    ASSERT_TRUE(m);
    const int id = m->net_id;
    const Pos dir{row->x / TILE, row->z / TILE};
    a->c.send(report(e.x, e.z, {{"w", {"bogen", 2}}}));
    step_until([] { return false; }, 2);
    // Twelve units a second, one report every two frames.
    const double t0 = srv_room.now;
    double flown = 1.0;
    while (flown < 10.5) {
        a->c.send(report(e.x, e.z, {{"w", {"bogen", 2}}, {"pr", {{7, "feuer", e.x + dir.x * flown, 1.2, e.z + dir.z * flown}}}}));
        step(2);
        flown = 1.0 + 12.0 * (srv_room.now - t0);
    }
    const Pos land{e.x + dir.x * 10.5, e.z + dir.z * 10.5};
    Json twice = {{"hits", {{id, 15}}}, {"gfire", {{land.x, land.z}, {land.x, land.z}, {land.x + 0.3, land.z}}}};
    a->c.send(report(e.x, e.z, twice));
    step(3);
    a->c.send(report(e.x, e.z, twice));
    step(3);
    EXPECT_EQ(find_monster(id)->hp, 5000 - 15);
    EXPECT_EQ(shots.ground_fires.size(), 1u);
}

// Shot ids beyond the range the partner's renumbering leaves room for are never taken; those
// within it reach the partner moved above the creatures' ids, never below zero.
TEST_F(Room, ShotIdsAreHeldToTheirRangeBeforeTheyAreRenumbered) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    const Pos e = level.entrance;
    std::optional<Pos> row = open_row(2);
    ASSERT_TRUE(row);
    const Pos at{e.x + row->x / TILE, e.z + row->z / TILE};
    a->c.send(report(e.x, e.z, {{"w", {"bogen", 2}}}));
    step(2);
    a->c.send(report(e.x, e.z, {{"w", {"bogen", 2}}, {"pr", {{2147483647, "pfeil", at.x, 1.2, at.z}, {MAX_SHOT_NID, "pfeil", at.x, 1.2, at.z}}}}));
    ASSERT_TRUE(step_until([&] { return !partner_shot_ids(*b).empty(); }, 60));
    for (long long id : partner_shot_ids(*b)) {
        EXPECT_GE(id, 0);
        if (id > MAX_SHOT_NID) {
            EXPECT_EQ(id, 2LL * MAX_SHOT_NID + 1);
        }
    }
}

// Life is the room's to give back: a report cannot raise a fallen player, nor its hit points past
// what its level allows.
TEST_F(Room, AFallenPlayerStaysDownAndHitPointsStayWithinTheLevel) {
    auto [pa_, pb_] = start_pair();
    Peer* a = pa_;
    Peer* b = pb_;
    const Pos e = level.entrance;
    a->c.send(report(e.x, e.z, {{"hp", 99999}}));
    step(3);
    EXPECT_EQ(players.seat[0].P->hp, 60);
    a->c.send(report(e.x, e.z, {{"hp", 0}, {"alive", false}}));
    step(3);
    a->c.send(report(e.x, e.z, {{"hp", 60}, {"alive", true}}));
    step(6);
    EXPECT_FALSE(players.seat[0].P->alive);
    bool seen_alive_after_fall = false, fell = false;
    for (const Json& s : b->of("s")) {
        if (!s["d"].contains("alive")) continue;
        if (!s["d"]["alive"].get<bool>()) fell = true;
        else if (fell) seen_alive_after_fall = true;
    }
    EXPECT_TRUE(fell);
    EXPECT_FALSE(seen_alive_after_fall);
}

// A full queue turns the newcomer away and closes its connection.
TEST_F(Room, AFullQueueClosesTheConnectionItTurnsAway) {
    RoomLimits l;
    l.max_queue = 1;
    room_configure(l);
    start_pair();
    Peer& c = ready("Carla", "schurke");
    ASSERT_TRUE(step_until([&] { return c.last("queued").has_value(); }));
    Peer& d = ready("Dora", "krieger");
    ASSERT_TRUE(step_until([&] { return d.last("ended") && d.c.status() != "connected"; }));
    EXPECT_EQ((*d.last("ended"))["why"], "queue_full");
    EXPECT_EQ(srv_room.queue.size(), 1u);
}

// Names of direct connections are shown only as a lobby nick could look.
TEST(RoomNames, NamesAreNeutralisedAsNicksAre) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"\u202Eanna\u202C", "anna"},             // a right-to-left override
        {"Ann\u200Ba", "Anna"},                   // a zero-width space
        {"\u00A0\u00A0\u00A0", "Spieler"},        // nothing but no-break spaces
        {"\u3164\u3164", "Spieler"},              // Hangul fillers: letters that show nothing
        {"  Gro\u00DFer   B\u00E4r  ", "Gro\u00DFer B\u00E4r"},
        {"\uFF21\uFF4E\uFF4E\uFF41", "Anna"},     // full-width letters
        {"a<b>&\"c", "abc"},
        {"\xff\xfe" "Bo", "Bo"},                  // bytes that are no UTF-8
        {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmn"},
    };
    for (const Case& c : cases) EXPECT_EQ(ready_name(Json{{"name", c.typed}}), c.shown) << c.typed;
}

}  // namespace

// Using a door, lever or chest: the sight line may end in the thing's own tile, which is not open
// floor; a player walking up to a closed door stops a tile's half or more from its middle.
TEST(RoomUse, TheSightLineEndsInTheThingsOwnTile) {
    level = Level{};
    level.GW = level.GH = 20;
    level.grid.assign(20 * 20, 1);
    level.grid[static_cast<size_t>(4 * 20 + 3)] = 0;  // rock at tile (3, 4): x 12..16, z 16..20
    level.blocked_tiles.insert({5, 4});               // a closed door at tile (5, 4), middle (22, 18)
    level.blocked_tiles.insert({7, 4});               // and another at (7, 4), middle (30, 18)
    struct Case {
        const char* what;
        double px, pz, ox, oz;
        bool usable;
    };
    const Case cases[] = {
        {"along the corridor, a unit short of the door's tile", 19.0, 18.0, 22.0, 18.0, true},
        {"from across the corner", 19.0, 15.0, 22.0, 18.0, true},
        {"through the rock", 10.0, 18.0, 22.0, 18.0, false},
        {"through the first door to the second", 19.0, 18.0, 30.0, 18.0, false},
        {"out of reach", 22.0, 5.0, 22.0, 18.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(can_use(c.px, c.pz, c.ox, c.oz, 10.0), c.usable) << c.what;
    level = Level{};
}

// The movement check alone: the grace, the speed, the hard limit, the walls.
TEST(RoomMoves, SpeedGraceAndHardLimitDecideAsTheRulesSay) {
    level = Level{};
    level.GW = level.GH = 40;
    level.grid.assign(40 * 40, 1);
    level.grid[static_cast<size_t>(5 * 40 + 2)] = 0;  // one rock tile: x 8..12, z 20..24
    level.entrance = {10.0, 10.0};
    room_configure({});
    srv_room = SrvRoom{};
    auto reset_track = [] { srv_room.track[0] = Track{10.0, 10.0, 0.0, 2.5}; };
    struct Case {
        double dx, dz, dt;
        bool accepted;
    };
    const Case cases[] = {
        {3.0, 0.0, 0.01, false},  // beyond 2.5 + 24 × 0.01
        {2.6, 0.0, 0.01, true},
        {81.0, 0.0, 10.0, false},  // never, however long
        {0.01, 0.0, 0.5, false},   // too small to count: the old place stays
        {0.0, 11.0, 1.0, false},  // into rock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dz));
        reset_track();
        auto [x, z] = validate_move(0, 10.0 + c.dx, 10.0 + c.dz, c.dt);
        EXPECT_EQ(x == 10.0 + c.dx && z == 10.0 + c.dz, c.accepted);
    }
    // Reports faster than the clock buy no speed: 80 a second, each a full grace further, get
    // no further than speed and one grace allow.
    reset_track();
    double x = 10.0;
    for (int i = 1; i <= 80; ++i) x = validate_move(0, x + 2.4, 10.0, i / 80.0).first;
    EXPECT_LE(x - 10.0, 24.0 + 2.5 + 2.5 + 1e-9);
    // An honest 20 units a second, reported as often, gets through whole.
    reset_track();
    x = 10.0;
    for (int i = 1; i <= 80; ++i) x = validate_move(0, x + 0.25, 10.0, i / 80.0).first;
    EXPECT_NEAR(x - 10.0, 20.0, 1e-9);
    level = Level{};
}

// A held slot moves no faster than its class can: sprinting in haste, with the lunge and a margin.
// A steady 20 units a second gets a warrior nowhere near as far as it claims, its honest best
// gets through whole, and the operator's figure stays a cap above it all.
TEST(RoomMoves, TheAllowanceFollowsTheClassesTopSpeed) {
    level = Level{};
    level.GW = level.GH = 40;
    level.grid.assign(40 * 40, 1);
    room_configure({});
    srv_room = SrvRoom{};
    RoomSlot warrior;
    warrior.cid = 1;
    warrior.cls = "krieger";
    srv_room.slots[1] = warrior;
    srv_room.byslot[0] = 1;
    const double top = slot_top_speed(0);
    EXPECT_LT(top, 16.0);
    auto walk = [](double speed) {
        srv_room.track[0] = Track{10.0, 10.0, 0.0, 2.5};
        double x = 10.0;
        for (int i = 1; i <= 80; ++i) x = validate_move(0, 10.0 + speed * i / 20.0, 10.0, i / 20.0).first;
        return x - 10.0;
    };
    EXPECT_LE(walk(20.0), 4.0 * (top + 2.5) + 2.5);
    EXPECT_NEAR(walk(13.0), 52.0, 1e-9);
    RoomLimits slow;
    slow.move_max_speed = 8.0;
    room_configure(slow);
    EXPECT_EQ(slot_top_speed(0), 8.0);
    EXPECT_LT(walk(13.0), 52.0);
    room_configure({});
    srv_room = SrvRoom{};
    level = Level{};
}
