/*
 * Follows bats through their states of hanging, dropping, swooping and returning to roost, and
 * sets a prisoner beside a joined human companion. Tests place everyone by hand, run frames that
 * step the flow timer and then the creatures, and read state, pose and health. Moving a player or
 * a rat in mid-test is what triggers the next stage.
 */
#include <cmath>

#include "base/util.h"
#include "core/furniture.h"
#include "creatures/companions.h"
#include "creatures/flow.h"
#include "creatures/routes.h"
#include "engine/scene.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

// Coarser than a 60 Hz frame: 30 frames make one second.
constexpr double DT = 1.0 / 30.0;

class Companions : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        reset_furniture();
        creature_routes = CreatureRoutes{};
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            flow_timer_step(DT);
            update_monsters(DT);
        }
    }
    // A rock wall across the whole map at tile column `tx`.
    void wall_at(int tx) {
        for (int z = 0; z < level.GH; ++z) level.grid[static_cast<size_t>(z * level.GW + tx)] = 0;
    }
};

// Roll of the model in degrees; beyond 90 it hangs upside down.
double roll(const Monster& m) { return engine::rot(m.model).z; }

}  // namespace

TEST_F(Companions, BatHangsUntilDisturbedThenDropsCirclesAndDives) {
    wall_at(10);
    Player& p = put_player(0, 70, 70);  // behind the wall, far away
    Monster* bat = spawn_monster("fledermaus", 10, 10);
    const int id = bat->net_id;
    frames(1);
    EXPECT_EQ(bat->bstate, BState::roost);
    EXPECT_NEAR(engine::pos(bat->model).y, 3.65, 1e-3);
    EXPECT_GT(roll(*bat), 90.0);
    frames(90);
    EXPECT_EQ(bat->bstate, BState::roost) << "nobody near: it keeps hanging";
    EXPECT_FALSE(bat->aggro);

    // About 7 units from the bat and on its side of the wall, so both distance and sight are now
    // given.
    p.x = 14;  // comes into its range and sight
    p.z = 16;
    const int hp0 = p.hp;
    frames(1);
    EXPECT_EQ(bat->bstate, BState::drop);
    EXPECT_TRUE(bat->aggro);
    frames(12);
    EXPECT_EQ(bat->bstate, BState::swoop);
    bool dived = false;
    // Up to six seconds, ending with the first loss of health. The dive is noted along the way, as
    // the flag may be down again by then.
    for (int i = 0; i < 180 && p.hp == hp0; ++i) {
        frames(1);
        dived = dived || bat->diving;
    }
    EXPECT_TRUE(dived);
    EXPECT_LT(p.hp, hp0) << "a dive strikes within a few seconds";
    ASSERT_EQ(find_monster(id), bat);
}

TEST_F(Companions, WoundedBatLetsGoAndALostFarTargetSendsItBackToRoost) {
    wall_at(10);
    put_player(0, 70, 70);
    Monster* bat = spawn_monster("fledermaus", 10, 10);
    frames(1);
    // One point of damage is enough to wake it, though the player is still behind the wall.
    bat->hp -= 1;
    frames(1);
    EXPECT_EQ(bat->bstate, BState::drop);
    frames(30);
    EXPECT_EQ(bat->bstate, BState::swoop);
    // Back to full health, so the old wound can't be a reason to stay off the roost.
    bat->hp = bat->maxhp;
    frames(150);  // over 4 s without sight of a target farther than 11
    EXPECT_EQ(bat->bstate, BState::roost);
    EXPECT_FALSE(bat->aggro);
}

TEST_F(Companions, PrisonerSitsAndNeverFightsOrFollowsWhileAJoinedOneDoes) {
    put_player(0, 40, 40);
    Monster* pris = spawn_monster("mensch", 20, 20);
    // Humans spawn as joined, as the untouched one below shows; both flags are needed to make a
    // prisoner.
    pris->joined = false;
    pris->sitting = true;
    Monster* comp = spawn_monster("mensch", 60, 60);
    // Four units from the prisoner, close enough to tempt a fighter, and far from the companion.
    Monster* rat = spawn_monster("ratte", 24, 20);
    rat->aggro = false;
    const int rat_hp = rat->hp;
    frames(60);
    EXPECT_DOUBLE_EQ(pris->x, 20.0);
    EXPECT_DOUBLE_EQ(pris->z, 20.0);
    EXPECT_NEAR(engine::pos(pris->model).y, -0.14, 1e-6);
    EXPECT_LT(dist2(comp->x, comp->z, 40, 40), dist2(60, 60, 40, 40)) << "the joined one follows";
    EXPECT_EQ(find_monster(rat->net_id) ? rat->hp : -1, rat_hp) << "the prisoner never fights";
    // Moves the rat to the companion, which would otherwise have stayed with the player.
    rat->x = comp->x + 1.5;  // near the companion now
    rat->z = comp->z;
    const int rid = rat->net_id;
    frames(120);
    // The rat may be dead by now and its record gone, so the id decides whether its health may be
    // read.
    Monster* r = find_monster(rid);
    EXPECT_TRUE(!r || r->hp < rat_hp) << "the joined one fights the nearest creature";
    // The companion's health is also kept with the player of the first seat.
    EXPECT_TRUE(players.seat[0].P->companion_hp.has_value());
}
