#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "combat/damage.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/events.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "dungeon/doors.h"
#include "engine/input.h"
#include "tools/bot.h"

using namespace mv;

namespace {

bot::Bot fixture_bot;

// Two rooms joined through a closed door; the exit waits around a corner of the second.
//   S: start, D: door, X: exit
const std::vector<std::string> TWO_ROOMS = {
    "##########",
    "#S..#....#",
    "#...D....#",
    "#...#.####",
    "#...#...X#",
    "##########",
};

struct BotFixture : ::testing::Test {
    void SetUp() override {
        run = mv::Run{};
        reset_run();
        game = Game{};
        engine::clear_held_keys();
        level.GH = static_cast<int>(TWO_ROOMS.size());
        level.GW = static_cast<int>(TWO_ROOMS[0].size());
        level.grid.assign(static_cast<size_t>(level.GW * level.GH), 0);
        p1.P = new_player("krieger");
        for (int z = 0; z < level.GH; ++z)
            for (int x = 0; x < level.GW; ++x) {
                char c = TWO_ROOMS[z][x];
                if (c == '#') continue;
                level.grid[static_cast<size_t>(z * level.GW + x)] = 1;
                Pos centre{(x + 0.5) * TILE, (z + 0.5) * TILE};
                if (c == 'S') P().x = centre.x, P().z = centre.z, level.entrance = centre;
                if (c == 'X') level.exit_pos = centre;
                if (c == 'D') furniture.doors.push_back(make_door(x, z, 'x'));
            }
        door_blocked_refresh();
        game.state = State::play;
        fixture_bot = bot::Bot{};
        set_input_driver([](PlayerInput& in, double dt) { bot::drive(fixture_bot, in, dt); });
    }
    void TearDown() override {
        set_input_driver(nullptr);
        startup.GOD = false;
    }
};

}  // namespace

TEST_F(BotFixture, OpensTheDoorAndReachesTheExit) {
    int frames = 0;
    while (in_state(State::play) && frames < 60 * 60) {
        update(1.0 / 60.0);
        ++frames;
    }
    EXPECT_GT(frames, 60);  // it had to walk
    EXPECT_TRUE(furniture.doors[0].open);
    EXPECT_TRUE(in_state(State::fade) || run.depth == 2) << "still playing after " << frames << " frames, at "
                                                         << P().x << ", " << P().z;
}

// The tool's --god keeps the player alive through blows and hunger, and nothing else about play.
TEST_F(BotFixture, GodTakesNoDamageFromBlowsOrHunger) {
    startup.GOD = true;
    int hp = P().hp;
    EXPECT_FALSE(damage_player(p1, 30, "Test"));
    P().hunger = 0;
    for (int i = 0; i < 60 * 10; ++i) upkeep(P(), 1.0 / 60.0, false);
    EXPECT_EQ(P().hp, hp);
    startup.GOD = false;
    EXPECT_TRUE(damage_player(p1, 5, "Test"));
    EXPECT_LT(P().hp, hp);
}

// A careful player: a shield raised against a wound-up blow turns it (a parry, in time), and a
// fire at its feet is left at once.
TEST_F(BotFixture, ParriesAWoundUpBlowWithAShield) {
    P().shield = TierInst{0};
    Monster* m = spawn_monster("skelett", P().x, P().z + 2.0);
    ASSERT_NE(m, nullptr);
    m->aggro = true;
    const int hp = P().hp;
    int parried = 0;
    for (int i = 0; i < 60 * 6 && P().alive; ++i) {
        update(1.0 / 60.0);
        for (const Event& e : events.list) parried += e.kind == Ev::seat_parried;
    }
    EXPECT_GT(parried, 0);
    EXPECT_GE(P().hp, hp - 8) << "more than one blow got through";
    creatures.monsters.clear();
}

// A wall of fire across the way: it waits at a distance rather than walking through.
TEST_F(BotFixture, KeepsOutOfFireOnTheWay) {
    for (double z = 5.0; z <= 15.0; z += 2.0) ASSERT_TRUE(spawn_ground_fire(2.5 * TILE, z, 10.0));
    double nearest = 1e9;
    for (int i = 0; i < 60 * 3; ++i) {
        update(1.0 / 60.0);
        for (const GroundFire& g : shots.ground_fires) nearest = std::min(nearest, std::hypot(P().x - g.x, P().z - g.z));
    }
    EXPECT_GT(nearest, shots.ground_fires.front().rad);
    clear_world_effects();
}
