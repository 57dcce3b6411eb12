/*
 * Steps flying shots, burning or poisonous ground patches and expanding shock rings at a fixed 60
 * updates a second and checks what they do to players and creatures on a test floor. A test places
 * its actors, adds an effect through a spawning function or by pushing a hand-filled record into
 * the shared shots lists, runs frames() and then reads health, timers and list sizes. Creature
 * behaviour is not stepped here, so shooters fire only when a test calls for it.
 */
#include <cmath>
#include <string>

#include "base/util.h"
#include "core/game.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

constexpr double DT = 1.0 / 60.0;

class Effects : public CreatureWorld {
protected:
    // Clearing creature_routes after the base set-up keeps handlers from an earlier test out of
    // this one.
    void SetUp() override {
        CreatureWorld::SetUp();
        creature_routes = CreatureRoutes{};
        startup.SERVER = false;
    }
    void TearDown() override {
        startup.SERVER = false;
        CreatureWorld::TearDown();
    }
    // One call with 60 is a second of game time. Shots move before ground fires, so a fire lit by
    // an arrow is already updated in the same step.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            update_projectiles(DT);
            update_ground_fires(DT);
            update_schockwellen(DT);
        }
    }
};

TEST_F(Effects, ABoltStopsAtAWallAndSparesThePlayerBehindIt) {
    // A wall across x = 12..16; the player stands behind it.
    for (int z = 0; z < 20; ++z) level.grid[static_cast<size_t>(z * 20 + 3)] = 0;
    Player& p = put_player(0, 20, 10);
    const int hp = p.hp;
    Monster* imp = spawn_monster("imp", 6, 10);
    bolt_from(*imp, *imp->t->ranged);
    ASSERT_EQ(shots.projectiles.size(), 1u);
    // The handle is copied now because the projectile's record is gone after the flight, while its
    // picture must be shown to be destroyed too.
    engine::Entity pic = shots.projectiles[0].e;
    frames(60);
    EXPECT_TRUE(shots.projectiles.empty());
    EXPECT_FALSE(engine::alive(pic));
    EXPECT_EQ(p.hp, hp);
    // A player's fire arrow that ends in the wall lights nothing there.
    Projectile s;
    s.own = s.bodenfeuer = true;
    s.x = 10;
    s.z = 10;
    s.y = 2;
    s.vx = 15;
    // At 15 units a second the arrow covers the 2 units to the wall in about 0.13 s. Neither its
    // life of 2 s nor the 30 frames run out first, so the wall is what ends it.
    s.life = 2;
    shots.projectiles.push_back(s);
    frames(30);
    EXPECT_TRUE(shots.projectiles.empty());
    EXPECT_TRUE(shots.ground_fires.empty());
}

TEST_F(Effects, BoltsHitTheirPlayerEvenWhenTheShooterIsGone) {
    run.depth = 4;
    Player& p1 = put_player(0, 10, 10);
    Player& p2 = put_player(1, 30, 10);
    Monster* imp = spawn_monster("imp", 30, 11.5);
    bolt_from(*imp, *imp->t->ranged, PlayerRef::P2_PROXY);
    EXPECT_EQ(shots.projectiles[0].dmg, 8 + 2);
    remove_monster(imp->net_id);  // the shooter dies while its bolt flies
    const int hp1 = p1.hp, hp2 = p2.hp;
    frames(80);
    EXPECT_TRUE(shots.projectiles.empty());
    EXPECT_EQ(p1.hp, hp1);
    EXPECT_EQ(p2.hp, hp2 - 10);
    // The 80 frames last about 1.33 s, so the bound is about 2.67: it holds even if a burn of 4 s
    // had counted down through the whole flight.
    EXPECT_GE(p2.burn_t, 4.0 - 80 * DT);
    // A shooter standing right on its target still shoots somewhere: along its facing.
    Monster* boss = spawn_monster("boss", 10, 10);
    // Boss and player share one spot, so their positions give no direction. Facing 90 means +x,
    // hence the whole speed of 11 in vx.
    boss->face = 90;
    boss_bolt(*boss);
    ASSERT_EQ(shots.projectiles.size(), 1u);
    EXPECT_NEAR(shots.projectiles[0].vx, 11.0, 1e-9);
    EXPECT_NEAR(shots.projectiles[0].vz, 0.0, 1e-9);
}

TEST_F(Effects, AFireArrowLightsTheGroundWhereItHitsACreature) {
    Monster* rat = spawn_monster("ratte", 20, 10);
    // Plenty of health keeps the rat alive, so the single hit of 5 can be read off as 995.
    rat->hp = 1000;
    Projectile s;
    s.own = s.feuer = s.bodenfeuer = true;
    s.x = 10;
    s.z = 10;
    s.y = 1.5;
    s.vx = 15;
    s.dmg = 5;
    s.life = 2;
    shots.projectiles.push_back(s);
    frames(60);
    EXPECT_EQ(rat->hp, 995);
    ASSERT_EQ(shots.ground_fires.size(), 1u);
    EXPECT_NEAR(shots.ground_fires[0].x, 19, 1.1);
}

TEST_F(Effects, GroundFiresBurnOrPoisonWhoStandsInThemAndGoOut) {
    for (bool gift : {false, true}) {
        SCOPED_TRACE(gift ? "puddle" : "fire");
        reset_creatures();
        Player& p = put_player(0, 10, 10);
        Monster* rat = spawn_monster("ratte", 10.5, 10);
        Monster* bat = spawn_monster("fledermaus", 9.5, 10);
        ASSERT_TRUE(spawn_ground_fire(10, 10, 4.0, gift));
        frames(1);
        EXPECT_EQ(gift ? p.poison_t : p.burn_t, gift ? 4.0 : 3.0);
        EXPECT_EQ(gift ? rat->pois_t : rat->burn_t, gift ? 4.0 : 3.0);
        EXPECT_EQ(bat->burn_t + bat->pois_t, 0.0);  // it flies over
        // In mid-jump the next ticks pass beneath.
        p.poison_t = p.burn_t = 0;
        p1.p_y = 1.0;
        frames(60);
        EXPECT_EQ(p.poison_t + p.burn_t, 0.0);
        p1.p_y = 0;
        // With the 1 and 60 frames before, this makes 241 steps, one more than the 240 that a fire
        // of 4 s lasts.
        frames(180);
        EXPECT_TRUE(shots.ground_fires.empty());
    }
    EXPECT_FALSE(spawn_ground_fire(-10, 10));  // off the floor
}

TEST_F(Effects, AShockwaveHitsAStandingPlayerOnceAndPassesUnderAJump) {
    struct Case {
        const char* name;
        bool jumping, remote;
        int loss;
    } cases[] = {{"standing", false, false, 15}, {"jumping", true, false, 0}, {"a remote player (the server's)", false, true, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        reset_creatures();
        Player& p = put_player(0, 40, 40);
        p1.remote = k.remote;
        const int hp = p.hp;
        p1.p_y = k.jumping ? 1.0 : 0.0;
        // The ring starts 4 units to the player's left and must sweep past, touching for perhaps
        // several frames yet costing 15 only once.
        spawn_schockwelle(36, 40, 15);
        ASSERT_EQ(shots.schockwellen.size(), 1u);
        frames(150);
        EXPECT_EQ(hp - p.hp, k.loss);
        if (k.loss) {
            EXPECT_GT(p.x, 41.0);  // pushed outward, away from the centre
        }
        EXPECT_TRUE(shots.schockwellen.empty());  // gone beyond 11 units
    }
    // The flag belongs to the shared seat, and the last case set it, so it is put back for later
    // tests.
    p1.remote = false;
}

TEST_F(Effects, ALevelStartClearsEveryEffect) {
    put_player(0, 10, 10);
    Monster* imp = spawn_monster("imp", 30, 30);
    bolt_from(*imp, *imp->t->ranged);
    spawn_ground_fire(20, 20);
    spawn_schockwelle(40, 40, 5);
    // Both handles are taken before the lists are emptied, since the records that hold them
    // disappear with the level start.
    engine::Entity fire = shots.ground_fires[0].e, ring = shots.schockwellen[0].e;
    begin_level_creatures(engine::create(engine::Model::none));
    EXPECT_TRUE(shots.projectiles.empty());
    EXPECT_TRUE(shots.ground_fires.empty());
    EXPECT_TRUE(shots.schockwellen.empty());
    EXPECT_FALSE(engine::alive(fire));
    EXPECT_FALSE(engine::alive(ring));
    frames(5);
}

}  // namespace
