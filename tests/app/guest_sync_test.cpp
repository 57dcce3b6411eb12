// An online guest applying the server's world: a stream recorded from a real room on loopback
// builds the same doors, creatures and items on the guest, a descent the server announces moves
// the guest to the same level with the same furniture at the same indices, and hostile server
// data never crashes, hangs or hurts the guest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "app/online_wiring.h"
#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/files.h"
#include "combat/damage.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "dungeon/doors.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "net/dedicated.h"
#include "net/guest_sync.h"
#include "net/net_client.h"
#include "net/online.h"
#include "net/outbox.h"
#include "net/room.h"
#include "net/session.h"
#include "tests/net/wait.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/minimap.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

constexpr double FRAME = 1.0 / 30.0;

// Where every piece of furniture stands, in list order: what both ends must agree on.
std::vector<std::array<double, 2>> furniture_places() {
    std::vector<std::array<double, 2>> out;
    for (const Door& d : furniture.doors) out.push_back({d.x, d.z});
    out.push_back({-1, -1});
    for (const Door& g : furniture.gates) out.push_back({g.x, g.z});
    out.push_back({-1, -1});
    for (const Lever& l : furniture.levers) out.push_back({l.x, l.z});
    out.push_back({-1, -1});
    for (const Chest& c : furniture.chests) out.push_back({c.x, c.z});
    out.push_back({-1, -1});
    for (const RatHole& h : furniture.ratholes) out.push_back({h.x, h.z});
    for (const Shrine& s : furniture.shrines) out.push_back({s.x, s.z});
    return out;
}

std::set<int> mirrored_ids() {
    std::set<int> ids;
    for (const auto& m : creatures.monsters) ids.insert(m->net_id);
    return ids;
}

std::set<int> listed(const Json& list) {
    std::set<int> ids;
    for (const Json& e : list) ids.insert(e[0].get<int>());
    return ids;
}

std::set<int> item_nids() {
    std::set<int> ids;
    for (const GroundItem& it : ground.items) ids.insert(it.nid);
    return ids;
}

struct GuestWorld : ::testing::Test {
    TempCwd cwd;

    void SetUp() override {
        make_startup_textures();
        write_file_atomic(TUT_FLAG, "ok");
        fresh_screens();
        reset_run();
    }
    void TearDown() override {
        dedicated.server.reset();
        srv_room = SrvRoom{};
        startup.SERVER = false;
        run.online = run.guest = false;
        guest_reset();
        reset_run();
        engine::tweens_reset();
        engine::ui_reset();
    }

    // This process as a guest of a run from `seed`, at the entrance of level 1.
    static void start_guest(uint64_t seed, const std::string& cls) {
        startup.SERVER = false;
        run.online = true;
        run.guest = true;
        run.online_seed = static_cast<long long>(seed);
        install_online_hooks();
        guest_reset();
        start_game(cls, seed, false);
        p1.invuln = 0;
    }
    static void receive(const Json& d) { guest_receive({{"t", "s"}, {"d", d}}); }
};

struct HostRecord {
    uint64_t seed = 0;
    std::vector<Json> to_guest;  // every `s` the second slot received, in order
    std::vector<std::array<double, 2>> level1, level2;
    int door = -1, chest = -1;
};

// A real room on loopback with two players; the second slot's stream is recorded while a door
// and a chest are opened on level 1 and the run steps down to level 2.
HostRecord record_host_stream() {
    HostRecord rec;
    startup.SERVER = true;
    install_room_hooks();
    room_configure({});
    srv_room = SrvRoom{};
    NetServerOptions opt;
    opt.host = "127.0.0.1";
    dedicated.server = std::make_unique<NetServer>(opt);
    EXPECT_TRUE(dedicated.server->start(0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(dedicated.server->port());
    NetClient a, b;
    std::vector<Json> got_b;
    auto step_until = [&](const std::function<bool()>& done, int max_frames = 900) {
        for (int i = 0; i < max_frames; ++i) {
            room_frame(FRAME);
            engine::tweens_step(static_cast<float>(FRAME));
            a.poll();
            for (Json& m : b.poll()) got_b.push_back(std::move(m));
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    a.connect(url);
    b.connect(url);
    EXPECT_TRUE(step_until([&] { return a.status() == "connected" && b.status() == "connected"; }));
    a.send({{"t", "ready"}, {"name", "Anna"}, {"cls", "krieger"}, {"b", 1}});
    EXPECT_TRUE(step_until([&] { return !srv_room.slots.empty(); }));
    b.send({{"t", "ready"}, {"name", "Bert"}, {"cls", "magier"}, {"b", 1}});
    EXPECT_TRUE(step_until([&] { return srv_room.started; }));
    rec.seed = srv_room.seed;
    rec.level1 = furniture_places();
    step_until([] { return false; }, 20);
    for (size_t i = 0; i < furniture.doors.size() && rec.door < 0; ++i)
        if (!furniture.doors[i].open && furniture.doors.size() > 1) rec.door = static_cast<int>(i);
    if (rec.door >= 0) toggle_door(furniture.doors[static_cast<size_t>(rec.door)], 0, false);
    if (!furniture.chests.empty()) {
        rec.chest = static_cast<int>(furniture.chests.size()) - 1;
        open_chest(furniture.chests.back(), 0, false);
    }
    step_until([] { return false; }, 45);
    room_hooks.descend();
    EXPECT_TRUE(step_until([] { return run.depth == 2; }));
    rec.level2 = furniture_places();
    step_until([] { return false; }, 45);
    for (const Json& m : got_b)
        if (m.value("t", "") == "s") rec.to_guest.push_back(m);
    dedicated.server.reset();
    srv_room = SrvRoom{};
    startup.SERVER = false;
    run.online = false;
    return rec;
}

// The last list of `key` among the messages [from, to).
Json last_list(const std::vector<Json>& msgs, size_t from, size_t to, const char* key) {
    Json out;
    for (size_t i = from; i < to; ++i)
        if (msgs[i]["d"].contains(key)) out = msgs[i]["d"][key];
    return out;
}

}  // namespace

TEST_F(GuestWorld, ARecordedServerStreamBuildsTheSameWorldAndTheDescentTheSameLevel) {
    const HostRecord rec = record_host_stream();
    ASSERT_FALSE(rec.to_guest.empty());
    size_t first_l2 = 0;
    while (first_l2 < rec.to_guest.size() && rec.to_guest[first_l2]["d"]["lvl"] != 2) ++first_l2;
    ASSERT_LT(first_l2, rec.to_guest.size());

    reset_run();
    start_guest(rec.seed, "magier");
    EXPECT_EQ(furniture_places(), rec.level1);
    EXPECT_TRUE(creatures.monsters.empty());  // the guest's own population gives way to the host's
    EXPECT_TRUE(ground.items.empty());

    for (size_t i = 0; i < first_l2; ++i) guest_frame_begin(), receive(rec.to_guest[i]["d"]);
    const Json m1 = last_list(rec.to_guest, 0, first_l2, "m"), it1 = last_list(rec.to_guest, 0, first_l2, "it");
    ASSERT_TRUE(m1.is_array() && it1.is_array());
    EXPECT_EQ(mirrored_ids(), listed(m1));
    EXPECT_EQ(item_nids(), listed(it1));
    EXPECT_FALSE(it1.empty());  // the chest's loot arrived as the host's items
    ASSERT_GE(rec.door, 0);
    ASSERT_GE(rec.chest, 0);
    EXPECT_TRUE(furniture.doors[static_cast<size_t>(rec.door)].open);
    EXPECT_TRUE(furniture.chests[static_cast<size_t>(rec.chest)].opened);
    EXPECT_TRUE(guest_sync.has_avatar);
    EXPECT_TRUE(guest_sync.ptarget.has_value());

    // The server's new depth is built on the next frame, from the same seed.
    receive(rec.to_guest[first_l2]["d"]);
    ASSERT_EQ(guest_sync.pending_depth, 2);
    EXPECT_TRUE(guest_frame_begin());
    EXPECT_EQ(run.depth, 2);
    EXPECT_EQ(furniture_places(), rec.level2);
    for (size_t i = first_l2; i < rec.to_guest.size(); ++i) guest_frame_begin(), receive(rec.to_guest[i]["d"]);
    const Json m2 = last_list(rec.to_guest, first_l2, rec.to_guest.size(), "m");
    ASSERT_TRUE(m2.is_array());
    EXPECT_FALSE(m2.empty());
    EXPECT_EQ(mirrored_ids(), listed(m2));
}

TEST_F(GuestWorld, AGuestsOwnKillStaysDeadAndCountsUntilTheHostForgetsIt) {
    start_guest(11, "krieger");
    const Pos e = level.entrance;
    receive({{"lvl", 1}, {"m", {{900, "skelett", e.x + 2, e.z, 0, 5, 0, 0.0, 1}}}});
    Monster* m = find_monster(900);
    ASSERT_NE(m, nullptr);
    const int kills = run.stats.kills;
    apply_damage(*m, 50, false, false, 0.2, 0);
    EXPECT_EQ(find_monster(900), nullptr);
    EXPECT_EQ(run.stats.kills, kills + 1);
    ASSERT_EQ(outbox.hits.size(), 1u);
    // Still listed by the host (its blows are capped there): it does not come back.
    receive({{"lvl", 1}, {"m", {{900, "skelett", e.x + 2, e.z, 0, 5, 0, 0.0, 1}}}});
    EXPECT_EQ(find_monster(900), nullptr);
    EXPECT_TRUE(guest_sync.killed.count(900));
    receive({{"lvl", 1}, {"m", Json::array()}});
    EXPECT_FALSE(guest_sync.killed.count(900));
    // The report carries the hit and empties the outbox.
    const Json d = guest_report();
    ASSERT_TRUE(d.contains("hits"));
    EXPECT_EQ(d["hits"][0][0], 900);
    EXPECT_TRUE(outbox.hits.empty());
}

// One row per field and fault: none may change what the row's check looks at.
TEST_F(GuestWorld, HostileServerDataIsDroppedFieldByField) {
    start_guest(5, "krieger");
    const Pos e = level.entrance;
    const double big = 1e300;
    auto mon = [&](Json x) { return Json::array({Json::array({700, "skelett", x, e.z, 0, 5, 0, 0.0, 1})}); };
    struct Row {
        const char* what;
        Json d;
    };
    const std::vector<Row> rows = {
        {"lvl 0", {{"lvl", 0}}},
        {"lvl 11", {{"lvl", 11}}},
        {"lvl not whole", {{"lvl", 2.5}}},
        {"lvl a text", {{"lvl", "2"}}},
        {"monster far away", {{"m", mon(big)}}},
        {"monster x a text", {{"m", mon("x")}}},
        {"monster unknown kind", {{"m", {{701, "drache9", e.x, e.z, 0, 5, 0, 0.0, 1}}}}},
        {"monster negative hp", {{"m", {{702, "skelett", e.x, e.z, 0, -5, 0, 0.0, 1}}}}},
        {"monster too short", {{"m", {{703, "skelett", e.x, e.z}}}}},
        {"item of 6 positions", {{"it", {{5, "gold", e.x, e.z, 0.0, nullptr}}}}},
        {"item unknown key", {{"it", {{5, "nichts", e.x, e.z, 0.0, nullptr, nullptr}}}}},
        {"item negative quantity", {{"it", {{5, "gold", e.x, e.z, 0.0, nullptr, -3}}}}},
        {"item weapon of no kind", {{"it", {{5, "waffe", e.x, e.z, 0.0, {{"type", "laser"}, {"tier", 1}}, nullptr}}}}},
        {"wave damage negative", {{"sw2", {{1, e.x, e.z, -5}}}}},
        {"wave damage 601", {{"sw2", {{2, e.x, e.z, 601}}}}},
        {"wave damage not whole", {{"sw2", {{3, e.x, e.z, 2.5}}}}},
        {"damage negative (would heal)", {{"pd", {{-50, "Falle"}}}}},
        {"damage 601", {{"pd", {{601, "Falle"}}}}},
        {"damage without a text source", {{"pd", {{10, 5}}}}},
        {"damage a text", {{"pd", {{"10", "Falle"}}}}},
        {"marker outside the grid", {{"mk", {{-1, 0, "P2"}, {level.GW, 0, "P2"}}}}},
        {"marker of a third player", {{"mk", {{1, 1, "P3"}}}}},
        {"door index negative", {{"ds", {-1}}}},
        {"door index beyond the list", {{"ds", {1000000}}}},
        {"door index not whole", {{"ds", {0.5}}}},
        {"door index a text", {{"ds", {"0"}}}},
        {"pick-up of an unknown item", {{"pok", {{1, "nichts", nullptr, 3}}}}},
        {"pick-up of a negative amount", {{"pok", {{1, "gold", nullptr, -100}}}}},
        {"partner far away", {{"x", big}, {"z", 0}}},
        {"lists that are no lists", {{"m", 5}, {"it", "x"}, {"gf", {{"a", 1}}}, {"pr", nullptr}, {"ds", 3}}},
    };
    for (const Row& r : rows) {
        const int hp = P().hp, gold = P().gold;
        receive(r.d);
        EXPECT_FALSE(guest_sync.pending_depth) << r.what;
        EXPECT_TRUE(creatures.monsters.empty()) << r.what;
        EXPECT_TRUE(ground.items.empty()) << r.what;
        EXPECT_TRUE(shots.schockwellen.empty()) << r.what;
        EXPECT_EQ(P().hp, hp) << r.what;
        EXPECT_EQ(P().gold, gold) << r.what;
        EXPECT_TRUE(minimap.map_markers.empty()) << r.what;
        for (const Door& d : furniture.doors) EXPECT_FALSE(d.open) << r.what;
        EXPECT_FALSE(guest_sync.ptarget) << r.what;
    }

    // Fire times are held to 0.2 .. 10 s.
    receive({{"gf", {{1, e.x, e.z, 0, 1e9}, {2, e.x, e.z, 1, -4}}}});
    ASSERT_EQ(shots.ground_fires.size(), 2u);
    EXPECT_DOUBLE_EQ(shots.ground_fires[0].t, 10.0);
    EXPECT_DOUBLE_EQ(shots.ground_fires[1].t, 0.2);

    // Every list is read only up to its cap.
    Json ms = Json::array(), its = Json::array(), prs = Json::array(), sws = Json::array(), gfs = Json::array();
    for (int i = 0; i < 400; ++i) {
        ms.push_back({1000 + i, "ratte", e.x, e.z, 0, 3, 0, 0.0, 1});
        its.push_back({1000 + i, "gold", e.x, e.z, 0.0, nullptr, 5});
        prs.push_back({1000 + i, "mob", e.x, 1.0, e.z});
        sws.push_back({1000 + i, e.x, e.z, 10});
        gfs.push_back({1000 + i, e.x, e.z, 0, 3.0});
    }
    receive({{"m", ms}, {"it", its}, {"pr", prs}, {"sw2", sws}, {"gf", gfs}});
    EXPECT_EQ(creatures.monsters.size(), MAX_HOST_MONSTERS);
    EXPECT_EQ(ground.items.size(), MAX_HOST_ITEMS);
    EXPECT_EQ(guest_sync.ghosts.size(), MAX_HOST_SHOTS);
    EXPECT_EQ(shots.schockwellen.size(), MAX_HOST_WAVES);
    EXPECT_LE(shots.ground_fires.size(), MAX_HOST_FIRES + 2);

    // The sound rows of the same kinds do count.
    receive({{"pd", {{10, "Falle"}}}, {"mk", {{1, 1, "P2"}}}, {"lvl", 2}});
    EXPECT_LT(P().hp, P().maxhp);
    EXPECT_EQ(minimap.map_markers.size(), 1u);
    EXPECT_EQ(guest_sync.pending_depth, 2);

    // A partner far off the map (but a number) is taken, and the map clips it.
    receive({{"x", 99999.0}, {"z", -99999.0}, {"alive", true}});
    ASSERT_TRUE(guest_sync.ptarget);
    EXPECT_GT(draw_minimap().w, 0);
}

TEST_F(GuestWorld, APickUpIsTheHostsToConfirmAndTheConfirmationGoesThroughTheGrant) {
    start_guest(5, "krieger");
    const Pos e = level.entrance;
    receive({{"it", {{42, "gold", e.x, e.z, 0.0, nullptr, 7}}}});
    ASSERT_NE(find_item(42), nullptr);
    const int gold = P().gold;
    pickup_item(42, 0);
    EXPECT_NE(find_item(42), nullptr);  // nothing happens until the host says so
    EXPECT_EQ(P().gold, gold);
    EXPECT_EQ(guest_report()["picks"], Json::array({42}));
    receive({{"pok", {{42, "gold", nullptr, 7}}}});
    EXPECT_EQ(find_item(42), nullptr);
    EXPECT_GE(P().gold, gold + 7);  // a class may add to found gold
}

// A program started with a seed of its own (the tools are) still builds the server's levels.
TEST_F(GuestWorld, AnOnlineRunTakesTheServersSeedOverTheProgramsOwn) {
    const auto saved = startup.RUN_SEED;
    startup.RUN_SEED = 3;
    start_guest(777, "krieger");
    EXPECT_EQ(run.seed, 777u);
    startup.RUN_SEED = saved;
}
