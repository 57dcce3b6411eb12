/*
 * Runs creatures on small maps and checks how they find their way, notice, attack, dodge, summon
 * and recover. Maps come from text or from the open floor of the shared fixture; a test places
 * players and creatures, presets timers or flags to reach the moment it cares about, and steps
 * time in fixed frames. Walking round walls rests on a distance field spread from the players,
 * which has to be rebuilt after a player or a door changes.
 */
#include <cmath>
#include <string>
#include <vector>

#include "base/util.h"
#include "core/furniture.h"
#include "core/grid.h"
#include "creatures/behaviour.h"
#include "creatures/flow.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

// The frame counts below rest on this step: 95 frames are 1.58 s, 300 are 5 s.
constexpr double DT = 1.0 / 60.0;

// Creatures on a map drawn as text: '#' rock, '.' floor, 'D' a closed door, 'G' a closed gate.
class Behaviour : public CreatureWorld {
protected:
    // The base fixture resets neither furniture nor the creature hooks, so doors or a fake swing
    // from another test would otherwise carry over.
    void SetUp() override {
        CreatureWorld::SetUp();
        reset_furniture();
        creature_routes = CreatureRoutes{};
    }
    void TearDown() override {
        reset_furniture();
        CreatureWorld::TearDown();
    }
    // Replaces the level's size and grid and adds its doors and gates to the furniture lists,
    // without clearing those first. All rows must be as long as the first one, which sets the
    // width.
    void map(const std::vector<std::string>& rows) {
        level.GH = static_cast<int>(rows.size());
        level.GW = static_cast<int>(rows[0].size());
        level.grid.assign(static_cast<size_t>(level.GW * level.GH), 0);
        for (int z = 0; z < level.GH; ++z)
            for (int x = 0; x < level.GW; ++x) {
                char c = rows[static_cast<size_t>(z)][static_cast<size_t>(x)];
                // Doors and gates count as floor in the grid. What closes them is the blocked-tile
                // set, so opening one needs no change to the grid.
                level.grid[static_cast<size_t>(z * level.GW + x)] = c == '#' ? 0 : 1;
                if (c == 'D' || c == 'G') {
                    Door d;
                    d.tx = x;
                    d.tz = z;
                    d.x = (x + 0.5) * TILE;
                    d.z = (z + 0.5) * TILE;
                    d.gate = c == 'G';
                    (c == 'G' ? furniture.gates : furniture.doors).push_back(d);
                }
            }
        // Has to follow the loop: it works out the blocked tiles from the lists just filled.
        door_blocked_refresh();
    }
    static double c(int t) { return (t + 0.5) * TILE; }  // a tile's centre
    // Steps the flow timer before the creatures, then what they have launched. Tests that call
    // update_monsters alone leave shots, fires and the flow field standing still.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            flow_timer_step(DT);
            update_monsters(DT);
            update_projectiles(DT);
            update_ground_fires(DT);
            update_schockwellen(DT);
        }
    }
};

// A rock column at x = 4 parts the rooms; the only ways through are the door at 4,2 and the gate
// at 4,4.
const std::vector<std::string> TWO_ROOMS = {
    "#########",
    "#...#...#",
    "#...D...#",
    "#...#...#",
    "#...G...#",
    "#########",
};

TEST_F(Behaviour, FlowCountsStepsAroundWallsAndStopsAtClosedDoorsAndGates) {
    map(TWO_ROOMS);
    put_player(0, c(1), c(2));
    rebuild_flow();
    EXPECT_EQ(flow_at(1, 2), 0);
    // Two steps in x and one in z from 1,2; diagonal steps would have given a smaller count.
    EXPECT_EQ(flow_at(3, 1), 3);
    EXPECT_EQ(flow_at(3, 4), 4);
    EXPECT_EQ(flow_at(4, 1), std::nullopt);  // rock
    EXPECT_EQ(flow_at(5, 2), std::nullopt);  // behind the closed door and gate
    furniture.doors[0].open = true;
    // Setting the flag alone changes nothing for path finding: first the blocked tiles are
    // refreshed, then the field is rebuilt from them.
    door_blocked_refresh();
    rebuild_flow();
    EXPECT_EQ(flow_at(4, 2), 3);
    // Through the door it is six steps across and two down.
    EXPECT_EQ(flow_at(7, 4), 8);
    furniture.doors[0].open = false;
    furniture.gates[0].open = true;
    door_blocked_refresh();
    rebuild_flow();
    EXPECT_EQ(flow_at(5, 2), 8);  // round through the gate: 1,2 -> 3,4 -> 5,4 -> 5,2
    // Beside the second player the field leads to him, however far the first one is.
    put_player(1, c(7), c(3));
    // Both players are now sources of the field. Tile 6,3 lies one step from the second, so its
    // step must point along +x.
    rebuild_flow();
    auto s = flow_step(c(6), c(3));
    ASSERT_TRUE(s.has_value());
    EXPECT_GT(s->x, 0.65);
    // Takes the second player away, since he still stands on floor and would keep the field alive.
    players.seat[1].P.reset();
    // Nobody on a floor tile: no field, and no step, so creatures walk straight.
    P().x = c(4);
    P().z = c(1);
    rebuild_flow();
    EXPECT_TRUE(flow_empty());
    EXPECT_EQ(flow_step(c(2), c(2)), std::nullopt);
}

// Equal neighbours are settled by a fixed order, which keeps the chosen step the same on every
// run. The map is open floor with the player on its middle tile, so that several directions tie.
TEST_F(Behaviour, FlowStepsBreakTiesTowardTheEarlierDirection) {
    map({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    put_player(0, c(3), c(2));
    rebuild_flow();
    struct Case {
        int tx, tz;
        bool away;
        double ex, ez;  // the expected direction, roughly
    } cases[] = {
        {4, 3, false, -1, 0},  // -x and -z both lead down: -x comes first
        {2, 1, false, 1, 0},   // +x and +z: +x
        {3, 2, false, 0, 0},   // on the player: no lower neighbour
        {3, 2, true, 1, 0},    // away from the player: all four lead up, +x first
        {4, 1, true, 1, 0},    // +x and -z lead up: +x
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.tx) + "," + std::to_string(k.tz) + (k.away ? " away" : ""));
        auto s = k.away ? flow_step_away(c(k.tx), c(k.tz)) : flow_step(c(k.tx), c(k.tz));
        // A pair of zeros in the table stands for no step at all, not for a vector of length zero.
        if (k.ex == 0 && k.ez == 0) {
            EXPECT_EQ(s, std::nullopt);
            continue;
        }
        ASSERT_TRUE(s.has_value());
        EXPECT_NEAR(s->x, k.ex, 1e-9);
        // The step is a two-part vector whose y holds the movement along world z.
        EXPECT_NEAR(s->y, k.ez, 1e-9);
    }
}

TEST_F(Behaviour, ACreatureNoticesOnlyWithSightAndWithinItsRadius) {
    map({"############", "#..........#", "#..........#", "#####.######", "#..........#", "############"});
    struct Case {
        const char* key;
        double x, z;
        bool notices;
    } cases[] = {
        {"ratte", c(4), c(1), true},     // 18 units radius, 12 away, in sight
        {"ratte", c(2), c(4), false},    // near, but the wall is between
        {"schleim", c(5), c(2), true},   // radius 18, 16.5 away
        {"bandit", c(2), c(4), true},    // notices at once, sight or not
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        // Removes the creature of the case before and makes its pointer useless; the loop takes a
        // new one each time.
        reset_creatures();
        put_player(0, c(1), c(1));
        Monster* m = spawn_monster(k.key, k.x, k.z);
        update_monsters(DT);
        EXPECT_EQ(m->aggro, k.notices);
    }
    // Beyond the radius with a clear view it keeps wandering.
    level = Level{};
    level.GW = 40;
    level.GH = 3;
    level.grid.assign(120, 1);
    reset_creatures();
    put_player(0, c(0), c(1));
    // One unit beyond the rat's radius of 18, with nothing but floor between.
    Monster* far = spawn_monster("ratte", c(0) + 19.0, c(1));
    update_monsters(DT);
    EXPECT_FALSE(far->aggro);
}

// Starts the imp too close, too far and at a fitting distance; in each case it must end up between
// 4.5 and 11 units from the player.
TEST_F(Behaviour, ARangedCreatureHoldsItsDistanceAndThrowsBolts) {
    level.GW = level.GH = 20;
    level.grid.assign(400, 1);
    struct Case {
        double start;
        double lo, hi;  // where it stands after two seconds
    } cases[] = {{2.5, 4.5, 11.0}, {16.0, 4.5, 11.0}, {7.0, 4.5, 11.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        reset_creatures();
        put_player(0, 40, 40);
        // Enough health to outlast every bolt, because a dead player would change what the imp
        // does.
        P().hp = P().maxhp = 100000;
        Monster* imp = spawn_monster("imp", 40 + k.start, 40);
        imp->aggro = true;
        const int id = imp->net_id;
        int bolts = 0;
        for (int i = 0; i < 180; ++i) {
            // Counts frames in which the list grew. A bolt that ends in the same frame as another
            // starts can be missed, so the count is a lower bound.
            size_t before = shots.projectiles.size();
            frames(1);
            if (shots.projectiles.size() > before) ++bolts;
        }
        // Looked up again by id, so the checks never touch a record that was removed on the way.
        Monster* m = find_monster(id);
        ASSERT_NE(m, nullptr);
        double d = std::sqrt(dist2(m->x, m->z, 40, 40));
        EXPECT_GT(d, k.lo);
        EXPECT_LT(d, k.hi);
        // Bolts are demanded only where the imp starts inside its band and needn't walk first.
        if (k.start == 7.0) {
            EXPECT_GE(bolts, 1);
        }
    }
}

TEST_F(Behaviour, AHeavyCreatureSmashesTheDoorInItsWay) {
    map(TWO_ROOMS);
    put_player(0, c(6), c(2));
    P().hp = P().maxhp = 100000;
    Monster* troll = spawn_monster("troll", c(2), c(2));
    // Set by hand, so the test doesn't depend on the troll noticing a player behind a closed door.
    troll->aggro = true;
    const size_t doors = furniture.doors.size();
    // Gives the troll up to five seconds and stops at the first frame with the door gone.
    for (int i = 0; i < 300 && !furniture.doors[0].destroyed; ++i) frames(1);
    ASSERT_EQ(furniture.doors.size(), doors);  // online play names doors by their place in the list
    EXPECT_TRUE(furniture.doors[0].destroyed);
    // A smashed door also counts as open, and its tile is floor again for whoever follows.
    EXPECT_TRUE(furniture.doors[0].open);
    EXPECT_FALSE(furniture.gates[0].open);  // not in its way
    EXPECT_TRUE(is_floor(4, 2));
}

// Reach is judged again when the blow lands, not only when the wind-up starts. The same setup runs
// twice, with the player's step as the only difference.
TEST_F(Behaviour, AWindUpMissesWhenThePlayerStepsOutOfReach) {
    for (bool step_away : {false, true}) {
        SCOPED_TRACE(step_away ? "stepped away" : "stood");
        reset_creatures();
        Player& p = put_player(0, 20, 20);
        p.hp = p.maxhp = 1000;
        Monster* g = spawn_monster("goblin", 20, 21.5);
        g->aggro = true;
        g->atk_t = 0;
        update_monsters(DT);  // in reach with the attack ready: the wind-up starts
        ASSERT_GT(g->wind_t, 0);
        // Puts him at 16.5, five units from where the goblin was spawned; 1.35 x 2.4 is 3.24.
        if (step_away) p.z = 20 - 3.5;  // beyond 1.35 times its reach of 2.4
        for (int i = 0; i < 20; ++i) update_monsters(DT);
        EXPECT_EQ(p.hp < 1000, !step_away);
    }
}

TEST_F(Behaviour, AttackTokensGoToTheTwoNearestAndRageComesOnce) {
    put_player(0, 40, 40);
    std::vector<Monster*> g;
    // Spawned out of order of distance, so handing tokens to the first two in the list would fail:
    // the ones at 3 and 4 must get them.
    for (double d : {3.0, 5.0, 4.0, 6.0}) {
        g.push_back(spawn_monster("goblin", 40 + d, 40));
        g.back()->aggro = true;
    }
    assign_attack_tokens();
    EXPECT_TRUE(g[0]->token);
    EXPECT_FALSE(g[1]->token);
    EXPECT_TRUE(g[2]->token);
    EXPECT_FALSE(g[3]->token);

    Monster* ghul = spawn_monster("ghul", 20, 40);
    ghul->aggro = true;
    ghul->hp = static_cast<int>(ghul->maxhp * 0.3);
    // The speed factor is drawn at random on spawning, so the rage is measured against this
    // creature's own value.
    const double mult = ghul->spd_mult;
    update_monsters(DT);
    EXPECT_TRUE(ghul->enraged);
    // A second frame with health still low: the factor must stay at 1.35 times, not be multiplied
    // again.
    update_monsters(DT);
    EXPECT_DOUBLE_EQ(ghul->spd_mult, mult * 1.35);
}

TEST_F(Behaviour, OnlyQuickLightCreaturesDodgeASwing) {
    // Stands in for the player's weapon and reports a swing in progress on every call, so no real
    // attack is needed.
    creature_routes.player_swing_t = [] { return 0.3; };
    struct Case {
        const char* key;
        bool dodges;
    } cases[] = {{"goblin", true}, {"ratte", true}, {"troll", false}, {"skelett", false}, {"ghul", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        reset_creatures();
        Player& p = put_player(0, 40, 40);
        p.hp = p.maxhp = 100000;
        Monster* m = spawn_monster(k.key, 40, 42.5);
        m->aggro = true;
        const int id = m->net_id;
        bool dodged = false;
        // Allows up to 30 frames and stops at the first dodge, because the timer may have run out
        // again by the end.
        for (int i = 0; i < 30 && !dodged; ++i) {
            update_monsters(DT);
            Monster* now = find_monster(id);
            dodged = now && now->dodge_t > 0;
        }
        EXPECT_EQ(dodged, k.dodges);
    }
}

TEST_F(Behaviour, MimicsSpringWhenAPlayerComesNearAndTrollsRegenerate) {
    put_player(0, 40, 40);
    // 2.4 units from the player, against 5 for the other one; only the nearer may wake.
    Monster* near = spawn_monster("mimik", 42.4, 40);
    Monster* far = spawn_monster("mimik", 45, 40);
    update_monsters(DT);
    EXPECT_TRUE(near->mimik_ready && near->aggro);
    EXPECT_FALSE(far->mimik_ready || far->aggro);

    Monster* troll = spawn_monster("troll", 10, 10);
    troll->hp = 40;
    // At 1.58 s exactly one healing step of 2 has come due, so 40 becomes 42.
    for (int i = 0; i < 95; ++i) update_monsters(DT);  // just past 1.5 s
    EXPECT_EQ(troll->hp, 42);
    troll->burn_t = 10;  // burning: no healing, and the fire eats 2 every 0.8 s
    const int hp = troll->hp;
    // The same 1.58 s hold one fire tick at 0.8 s; the second would come at 1.6 s. Any healing
    // would spoil the difference of 2.
    for (int i = 0; i < 95; ++i) update_monsters(DT);
    EXPECT_EQ(troll->hp, hp - 2 * 1);
}

TEST_F(Behaviour, TheBossSummonsOnlyWhileFewerThanTenCreaturesLive) {
    put_player(0, 40, 40);
    P().hp = P().maxhp = 100000;
    Monster* b = spawn_monster("boss", 40, 60);
    // With the boss itself these make ten, the number at which summoning stops.
    for (int i = 0; i < 9; ++i) spawn_monster("dummy", 4 + 4.0 * i, 4);
    b->sum_t = 0;
    for (int i = 0; i < 30; ++i) update_monsters(DT);
    EXPECT_EQ(creatures.monsters.size(), 10u);
    EXPECT_LE(b->sum_t, 0);  // it keeps trying every frame
    // The last in the list is a dummy, so the boss stays and nine creatures are left.
    remove_monster(creatures.monsters.back()->net_id);
    for (int i = 0; i < 60 && creatures.monsters.size() < 10; ++i) update_monsters(DT);
    // Only a summoning that took place sets the timer to a long wait again.
    EXPECT_GT(b->sum_t, 10);
}

// The arm goes up for the wind-up and forward (toward the target) with the blow.
TEST_F(Behaviour, AWindUpRaisesTheArmAndTheBlowSwingsItForward) {
    Player& p = put_player(0, 40, 40);
    p.hp = p.maxhp = 100000;
    Monster* g = spawn_monster("goblin", 40, 42);
    g->aggro = true;
    g->atk_t = 0;
    // Gives the direction from the shoulder pivot to the first box hanging on it, in world space,
    // so the creature's own turn is included.
    auto arm = [&] {
        engine::Entity box = engine::children(g->arms[0].e)[0];
        return engine::world_pos(box) - engine::world_pos(g->arms[0].e);
    };
    for (int i = 0; i < 60 && g->wind_t < 0.05; ++i) update_monsters(DT);
    // Lets the arm rise for up to 0.2 s more, as the pose has barely begun when the wind-up
    // starts; the assertion then makes sure that the blow hasn't fallen yet.
    for (int i = 0; i < 12 && g->wind_t > 0; ++i) update_monsters(DT);
    ASSERT_GT(g->wind_t, 0);
    EXPECT_GT(arm().y, 0.0f);
    for (int i = 0; i < 30 && g->lunge_t <= 0.05; ++i) update_monsters(DT);
    for (int i = 0; i < 4; ++i) update_monsters(DT);
    ASSERT_GT(g->lunge_t, 0);
    EXPECT_LT(arm().z, 0.0f);  // the player stands toward -z
}

// Coinciding positions must never give a direction of zero length (or NaN).
TEST_F(Behaviour, CreaturesOnTheSameSpotStillMoveApartAndFlee) {
    put_player(0, 40, 40);
    Monster* a = spawn_monster("ratte", 30, 30);
    Monster* b = spawn_monster("ratte", 30, 30);
    // Repeated, as one pass may part them only a little. The distance checked is squared: more
    // than 0.01 means over 0.1 units apart.
    for (int i = 0; i < 10; ++i) separate_creatures();
    EXPECT_GT(dist2(a->x, a->z, b->x, b->z), 0.01);
    Monster* f = spawn_monster("ratte", 40, 40);  // right on the player
    // With flight forced while both stand on one point, there is no direction away from the player
    // to normalise, and a division by zero would make the position NaN.
    f->flee_t = 5;
    update_monsters(DT);
    EXPECT_TRUE(std::isfinite(f->x) && std::isfinite(f->z));
    EXPECT_GT(dist2(f->x, f->z, 40, 40), 0.0);
}

}  // namespace
