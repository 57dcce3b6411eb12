/*
 * Drives doors, gates, levers, chests and breakable walls on small hand-drawn maps and checks what
 * each call does to walkability, line of sight, the message log, dropped loot and the random
 * stream. The fixture rebuilds scene, run, grid and player before a test, and its helpers append
 * furniture to shared global lists. Entries in those lists are addressed by index: a lever names
 * its gate that way, and a guest names furniture to the host. Code that edits the lists by hand
 * calls door_blocked_refresh before it asks about floor or sight.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/boxes.h"
#include "core/events.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/doors.h"
#include "dungeon/geometry.h"
#include "engine/scene.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "net/outbox.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

// World coordinate of a tile's centre. With 4-unit tiles, tile 3 gives 3 * 4 + 2 = 14, the x a
// door on that tile must report below.
double mid(int t) { return t * TILE + TILE / 2; }

// Compares the read position as well as the state words: a few draws may move only the position
// and leave the words alone, so neither check is enough by itself.
bool same_stream(const RandomState& a, const RandomState& b) {
    return a.mti == b.mti && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

// Two rooms joined by a one-tile passage at (3, 2).
const std::vector<std::string> TWO_ROOMS = {
    "#######",
    "#.....#",
    "###.###",
    "#.....#",
    "#.....#",
    "#######",
};

class Furnished : public ::testing::Test {
protected:
    // One test also calls this by hand inside its loop, so it has to work on a dirty world and not
    // only on a fresh one. The player must be created before stand(), which writes through P().
    void SetUp() override {
        engine::scene_reset();
        engine::tweens_reset();
        level_scene = LevelScene{};
        reset_run();
        make_startup_textures();
        make_grid(TWO_ROOMS);
        p1.P = new_player("krieger");
        stand(mid(1), mid(4));
    }
    void TearDown() override { p1.P.reset(); }

    static void stand(double x, double z) {
        P().x = x;
        P().z = z;
    }
    // The result refers to an element inside furniture.doors. Treat it as good only until the next
    // add_door, which may move the elements; after that, index the list again.
    static Door& add_door(int tx, int tz, char axis = 'z') {
        furniture.doors.push_back(make_door(tx, tz, axis));
        door_blocked_refresh();
        return furniture.doors.back();
    }
    static Door& add_gate(int tx, int tz, Occupant occupant = Occupant::keiner) {
        furniture.gates.push_back(make_door(tx, tz, 'z', true));
        // The gate is a door made with the last argument true. Its occupant is filled in
        // afterwards, on the stored element, since make_door takes none here.
        furniture.gates.back().occupant = occupant;
        door_blocked_refresh();
        return furniture.gates.back();
    }
    static std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        // Log entries hold the text first and the tag second; the order is swapped here so that
        // expectations read "tag: text", oldest entry first.
        for (const auto& [text, tag] : msglog.LOG) out.push_back(tag + ": " + text);
        return out;
    }
};

}  // namespace

TEST_F(Furnished, DoorwaysAreOneTilePassagesRowByRow) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<Doorway> want;
    };
    // The letter names the axis one walks along: 'z' has rock left and right, 'x' has rock above
    // and below. Both neighbours along that axis must be floor, so in "#...#" only tile 2 counts,
    // as tiles 1 and 3 each end at rock. Results are ordered by row, then by column.
    const Case cases[] = {
        {{"#.#", "#.#", "#.#"}, {{1, 1, 'z'}}},  // the border rows never count
        {{"###", "...", "###"}, {{1, 1, 'x'}}},
        {{"####", "#..#", "#..#", "#..#", "####"}, {}},  // two tiles wide
        {{"#####", "#...#", "#####"}, {{2, 1, 'x'}}},    // the ends touch the walls of the box
        {{"#######", "#.....#", "#####.#", "#.....#", "#.#####", "#.....#", "#######"},
         {{2, 1, 'x'}, {3, 1, 'x'}, {4, 1, 'x'}, {5, 2, 'z'}, {2, 3, 'x'}, {3, 3, 'x'}, {4, 3, 'x'}, {1, 4, 'z'},
          {2, 5, 'x'}, {3, 5, 'x'}, {4, 5, 'x'}}},
    };
    for (const Case& c : cases) {
        make_grid(c.rows);
        EXPECT_EQ(find_doorways(), c.want) << c.rows[1];
    }
}

TEST_F(Furnished, ADoorBlocksWhileClosed) {
    Door& d = add_door(3, 2);
    EXPECT_EQ(d.x, 14.0);
    EXPECT_EQ(d.z, 10.0);
    EXPECT_FALSE(is_floor(3, 2));
    EXPECT_FALSE(has_los(mid(3), mid(1), mid(3), mid(3)));

    toggle_door(d);
    EXPECT_TRUE(d.open);
    EXPECT_TRUE(is_floor(3, 2));
    EXPECT_TRUE(has_los(mid(3), mid(1), mid(3), mid(3)));

    // Closing works here because the fixture parks the player at tile (1, 4), well away from the
    // door at (3, 2). Neither opening nor closing writes to the log.
    toggle_door(d);
    EXPECT_FALSE(d.open);
    EXPECT_FALSE(is_floor(3, 2));
    EXPECT_TRUE(msglog.LOG.empty());
}

TEST_F(Furnished, ADoorDoesNotCloseOnSomeoneOrOnline) {
    Door& d = add_door(3, 2);
    toggle_door(d);
    ASSERT_TRUE(d.open);

    // The tile spans x 12 to 16 and z 8 to 12, and this puts the player at (15.5, 8.5), near a
    // corner. The whole tile must be free, not just its middle.
    stand(d.x + 1.5, d.z - 1.5);  // still on the door's tile
    EXPECT_FALSE(door_clear(d));
    toggle_door(d);
    EXPECT_TRUE(d.open);
    EXPECT_TRUE(is_floor(3, 2));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"orange: Da steht etwas im Weg!"});

    clear_log();
    // With the player moved away the door counts as clear, so the online flag is the only thing
    // left that can keep it open. That refusal is silent, unlike the blocked one above.
    stand(mid(1), mid(4));
    EXPECT_TRUE(door_clear(d));
    run.online = true;
    toggle_door(d);
    EXPECT_TRUE(d.open) << "doors never close online";
    EXPECT_TRUE(msglog.LOG.empty());
}

TEST_F(Furnished, OnlyItsLeverRaisesAGateAndOnlyOnce) {
    struct Case {
        Occupant occupant;
        std::vector<std::string> log;
    };
    const std::string rattles = "yellow: Ein Gitter rasselt in die H\u00f6he \u2026";
    const Case cases[] = {
        {Occupant::keiner, {rattles}},
        {Occupant::mensch, {rattles, "yellow: \"Endlich frei! Ich k\u00e4mpfe an deiner Seite.\""}},
        {Occupant::skelett, {rattles}},
    };
    for (const Case& c : cases) {
        // A fresh world per case makes the new gate number 0 in its list, which is the target the
        // lever below is given, and empties the log for the exact comparison.
        SetUp();
        Door& g = add_gate(3, 2, c.occupant);
        toggle_door(g);
        EXPECT_FALSE(g.open) << "a gate ignores the door key";
        EXPECT_FALSE(is_floor(3, 2));

        Lever& lv = furniture.levers[make_lever(mid(1), mid(4), 0)];
        pull_lever(lv);
        EXPECT_TRUE(lv.used);
        EXPECT_TRUE(g.open);
        EXPECT_TRUE(is_floor(3, 2));
        EXPECT_EQ(log_lines(), c.log) << static_cast<int>(c.occupant);

        pull_lever(lv);
        EXPECT_EQ(log_lines(), c.log) << "a used lever does nothing";
    }
}

TEST_F(Furnished, ALeverWithoutGateOrWithAnOpenGateOnlyClicks) {
    Door& g = add_gate(3, 2);
    // Opening the gate before any lever is pulled leaves the log empty too, so the check at the
    // end covers this call as well as the three pulls.
    raise_gate(g, false);
    EXPECT_EQ(engine::pos(g.holder).y, 3.4f) << "opened by other means: up at once";
    EXPECT_TRUE(is_floor(3, 2));
    // Three targets with nothing to raise: -1 names no gate, 0 names the gate that is already up,
    // and 7 lies past the end of a list holding one gate. The lever is spent each time.
    for (int target : {-1, 0, 7}) {
        Lever& lv = furniture.levers[make_lever(mid(1), mid(4), target)];
        pull_lever(lv);
        EXPECT_TRUE(lv.used) << target;
    }
    EXPECT_TRUE(msglog.LOG.empty());
}

TEST_F(Furnished, AChestSpillsTwoOrThreeItemsAroundIt) {
    const std::set<std::string> pool = {"gold",  "htrank",     "mtrank",    "utrank", "fleisch", "pfeil",
                                        "feuerpfeil", "giftpfeil", "waffe", "schild"};
    const size_t ci = make_chest(mid(2), mid(3));
    std::set<size_t> counts;
    // One chest is reused for 60 seeds, so its opened flag and the ground are cleared on each
    // pass. Sixty is enough for both item counts to turn up, which the set comparison at the end
    // demands.
    for (uint64_t s = 0; s < 60; ++s) {
        seed(s);
        ground = Ground{};
        Chest& ch = furniture.chests[ci];
        ch.opened = false;
        open_chest(ch);
        for (const GroundItem& it : ground.items) {
            EXPECT_TRUE(pool.count(it.key)) << it.key;
            EXPECT_LE(std::abs(it.x - ch.x), 0.4);
            EXPECT_LE(std::abs(it.z - ch.z), 0.4);
            EXPECT_FALSE(it.settled) << "loot hops out";
        }
        counts.insert(ground.items.size());
    }
    EXPECT_EQ(counts, (std::set<size_t>{2, 3}));
    ground = Ground{};
}

TEST_F(Furnished, AChestOpensOnce) {
    Chest& ch = furniture.chests[make_chest(mid(2), mid(3))];
    open_chest(ch);
    EXPECT_TRUE(ch.opened);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"yellow: Die Truhe springt auf!"});

    // Taken after the first opening, so the loot already drawn does not count and only the second
    // call is measured.
    RandomState before = get_state();
    open_chest(ch);
    EXPECT_TRUE(same_stream(before, get_state())) << "no second helping of loot";
    EXPECT_EQ(msglog.LOG.size(), 1u);
}

TEST_F(Furnished, ASecretWallBlocksUntilItsHitPointsAreGone) {
    make_grid({"#####", "#...#", "##.##", "##.##", "#####"});
    struct Case {
        std::vector<int> blows;  // the last one breaks it
    };
    // The wall starts with 3 hit points: 3-2-1-0 for three single blows, straight to 0 for one
    // blow of 3, and 3-2-(-1) for the last case, where overshooting must break it just the same.
    const Case cases[] = {{{1, 1, 1}}, {{3}}, {{1, 3}}};
    for (const Case& c : cases) {
        level.secrets = {SecretWall{2, 2, 2, 3, {0, -1}, 3, add_box(level_root(), {10, 2, 10}, glm::vec3(4), {1, 1, 1, 1})}};
        door_blocked_refresh();
        // Breaking the wall removes its list entry, so the handle is copied now to check later
        // that the block left the scene too.
        engine::Entity block = level.secrets[0].e;
        for (size_t i = 0; i < c.blows.size(); ++i) {
            bool last = i + 1 == c.blows.size();
            EXPECT_FALSE(is_floor(2, 2));
            EXPECT_FALSE(has_los(mid(2), mid(1), mid(2), mid(3)));
            EXPECT_EQ(hit_secret_wall(0, c.blows[i]), last) << "blow " << i;
        }
        EXPECT_TRUE(level.secrets.empty());
        EXPECT_FALSE(engine::alive(block));
        EXPECT_TRUE(is_floor(2, 2));
        EXPECT_TRUE(has_los(mid(2), mid(1), mid(2), mid(3)));
    }
}

TEST_F(Furnished, ASmashedDoorKeepsItsPlaceInTheList) {
    make_grid({"#########", "#.......#", "###.#.###", "#.......#", "#########"});
    Door& first = add_door(3, 2);
    // Copied before the second add_door, which may invalidate the reference to the first door.
    engine::Entity frame = first.piv;
    add_door(5, 2);
    smash_door(furniture.doors[0]);

    ASSERT_EQ(furniture.doors.size(), 2u) << "online peers address doors by index";
    EXPECT_TRUE(furniture.doors[0].destroyed);
    EXPECT_FALSE(engine::alive(frame));
    EXPECT_TRUE(is_floor(3, 2));
    EXPECT_FALSE(is_floor(5, 2)) << "the other door still stands";
    EXPECT_EQ(log_lines(), std::vector<std::string>{"orange: KRACH! Holz birst!"});

    // Smashing again or using the key on a destroyed door must neither log a second line nor block
    // the tile again.
    smash_door(furniture.doors[0]);
    toggle_door(furniture.doors[0]);
    EXPECT_EQ(msglog.LOG.size(), 1u);
    EXPECT_TRUE(is_floor(3, 2));

    Door& g = add_gate(5, 1);
    smash_door(g);
    EXPECT_TRUE(is_floor(5, 1));
}

// An online guest asks the host instead of changing furniture itself; the host's answer comes
// back as the same calls with from_net set.
TEST_F(Furnished, AGuestAsksTheHostByListIndex) {
    run.online = run.guest = true;
    Door& d = add_door(3, 2);
    Lever& lv = furniture.levers[make_lever(mid(1), mid(4), -1)];
    Chest& ch = furniture.chests[make_chest(mid(2), mid(3))];
    // Old hooks are dropped before the guest's are connected, and the outbox is emptied, so it
    // holds just the three requests made below. Each carries index 0, being the first entry of its
    // own list.
    unwire_all();
    wire_guest_outbox();
    outbox = Outbox{};
    RandomState before = get_state();
    toggle_door(d);
    pull_lever(lv);
    open_chest(ch);
    const std::vector<FurnitureRequest> asked = {
        {FurnitureRequest::tuer, 0}, {FurnitureRequest::hebel, 0}, {FurnitureRequest::truhe, 0}};
    EXPECT_EQ(outbox.furniture, asked);
    EXPECT_FALSE(lv.used);
    EXPECT_FALSE(ch.opened);
    EXPECT_TRUE(same_stream(before, get_state())) << "a guest draws no loot";

    // The host's answer is carried out locally and must not be sent back as a new request, so the
    // outbox stays at three entries.
    pull_lever(lv, 0, true);
    open_chest(ch, 0, true);
    EXPECT_TRUE(lv.used);
    EXPECT_TRUE(ch.opened);
    EXPECT_EQ(outbox.furniture.size(), 3u);
    unwire_all();
}

TEST_F(Furnished, TheUseKeyPrefersChestThenDoorThenLever) {
    Door& d = add_door(3, 2);           // centre (14, 10)
    Lever& lv = furniture.levers[make_lever(14.0, 13.0, -1)];
    struct Case {
        double x, z;
        bool chest;  // a chest right beside the player
        bool used, chest_open, door_open, lever_used;
    };
    // In the first row chest and lever are both 1 unit away and the chest wins. In the second the
    // lever is 0.5 away and the door 3.5, yet the door is used. The last row is over 9 units from
    // either.
    const Case cases[] = {
        {14.0, 14.0, true, true, true, false, false},   // chest first
        {14.0, 13.5, false, true, false, true, false},  // a door in reach hides the lever
        {13.0, 14.8, false, true, false, false, true},  // the lever alone: the door is 4.9 units off
        {6.0, 18.0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        d.open = false;
        lv.used = false;
        furniture.chests.clear();
        if (c.chest) make_chest(c.x + 1.0, c.z);
        stand(c.x, c.z);
        EXPECT_EQ(interact_furniture(0), c.used) << c.x << "," << c.z;
        // The emptiness test comes first because most rows have no chest, and element 0 must not
        // be read then.
        EXPECT_EQ(!furniture.chests.empty() && furniture.chests[0].opened, c.chest_open) << c.x << "," << c.z;
        EXPECT_EQ(d.open, c.door_open) << c.x << "," << c.z;
        EXPECT_EQ(lv.used, c.lever_used) << c.x << "," << c.z;
    }
    P().alive = false;
    // The same spot opened the door in the second row, so being dead is what makes the key fail.
    stand(14.0, 13.5);
    EXPECT_FALSE(interact_furniture(0)) << "a ghost cannot use things";
}
