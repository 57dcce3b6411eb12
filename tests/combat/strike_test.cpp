/*
 * Plays out fights on an open floor and checks both directions of damage: blows the player takes
 * through armour, shield and parry, and blows that reach monsters. Swings go through melee and
 * update_attacks, while other tests call apply_damage directly to see the outcome of a hit or a
 * kill. A kill touches much shared state, namely the monster list, debris, decals, loot and
 * experience, so the fixture clears what its base class does not. It also covers what deaths and
 * nearness set off, such as fleeing rats and rat holes.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "base/clock.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/log.h"
#include "creatures/monsters.h"
#include "creatures/stalker.h"
#include "dungeon/population.h"
#include "items/ground.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

// The first player at (20, 20) looking along +z over open floor, in play.
struct Fight : CreatureWorld {
    void SetUp() override {
        // The base class goes first, so that the level, game state and player set below replace
        // what it prepared. TearDown undoes things in the opposite order.
        CreatureWorld::SetUp();
        reset_run();
        level.GW = level.GH = 20;
        level.grid.assign(400, 1);
        game = Game{};
        game.state = State::play;
        put_player(0, 20.0, 20.0, 0.0);
        p1.attack = AttackState{};
        p1.attack.attack_t = 0.0;
        ground = Ground{};
    }
    void TearDown() override {
        ground = Ground{};
        reset_run();
        CreatureWorld::TearDown();
    }
    Monster* put(const char* key, double x, double z) {
        Monster* m = spawn_monster(key, x, z);
        // With 1000 health an ordinary blow cannot kill, so the pointer stays good and the loss
        // can be read straight from hp.
        m->hp = m->maxhp = 1000;
        return m;
    }
    void frames(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60.0) update_attacks(p1, 1.0 / 60.0);
    }
};

}  // namespace

TEST_F(Fight, BlowsTakenThroughArmourShieldAndParry) {
    struct Case {
        const char* what;
        int helm, brust;  // -1: none
        int shield;       // -1: none
        double raised_ago;
        double src_dz;    // the blow comes from ahead (+) or behind (-)
        int amount, lost;
        bool counted;
    };
    // A tier-2 shield lets 30 percent through, 20 to 6, and a tier-4 shield 20 percent, 20 to 4.
    // With the armour counted as well the 4 would shrink to 2, so 4 shows that the armour is left
    // out.
    const Case cases[] = {
        {"bare", -1, -1, -1, 0, 2, 20, 20, true},
        {"full tier-4 armour", 4, 4, -1, 0, 2, 20, 8, true},
        {"blocked with a tier-2 shield", -1, -1, 2, 1.0, 2, 20, 6, true},
        {"blocked: armour does not count", 4, 4, 4, 1.0, 2, 20, 4, true},
        {"parried in the first 0.3 s", -1, -1, 2, 0.2, 2, 20, 0, false},
        {"from behind the shield does nothing", -1, -1, 2, 0.2, -2, 20, 20, true},
    };
    for (const Case& c : cases) {
        Player& p = P();
        p.hp = p.maxhp = 100;
        p.armor.helm = c.helm < 0 ? std::nullopt : std::optional<TierInst>(TierInst{c.helm});
        p.armor.brust = c.brust < 0 ? std::nullopt : std::optional<TierInst>(TierInst{c.brust});
        p.shield = c.shield < 0 ? std::nullopt : std::optional<TierInst>(TierInst{c.shield});
        p1.attack.blocking = c.shield >= 0;
        // The parry's window runs on the wall clock, so the shield is dated back from now: raised
        // 0.2 s ago still parries, 1 s ago only blocks.
        p1.attack.block_t0 = wall() - c.raised_ago;
        Monster* m = put("skelett", 20.0, 20.0 + c.src_dz);
        // The monster is passed along so that a parry can stagger it. The return value is false
        // when the blow was parried or dodged.
        bool counted = damage_player(p1, c.amount, "Skelett", Pos{m->x, m->z}, m);
        EXPECT_EQ(counted, c.counted) << c.what;
        EXPECT_EQ(100 - p.hp, c.lost) << c.what;
        if (!c.counted) {
            EXPECT_DOUBLE_EQ(m->stagger_t, 0.6) << c.what;
        }
        // Taken away so that the next case meets only its own attacker.
        remove_monster(m->net_id);
    }
    // While invuln is above zero a blow is refused outright, shield or not.
    p1.invuln = 1.0;
    EXPECT_FALSE(damage_player(p1, 5, "Skelett"));
    EXPECT_EQ(msglog.LOG.back().first, "Ausgewichen!");
}

TEST_F(Fight, TheStrikeLandsAfterItsDelayInsideConeAndReach) {
    P().weapons = {{"schwert", 2}};
    Monster* ahead = put("skelett", 20.0, 22.5);
    Monster* aside = put("skelett", 23.0, 20.0);   // outside the cone
    Monster* far = put("skelett", 20.0, 28.0);     // beyond the reach
    // This only begins the swing; the hit comes from update_attacks once the delay has run out.
    melee(p1);
    EXPECT_EQ(ahead->hp, 1000) << "not before the strike delay";
    frames(0.1);
    EXPECT_LT(ahead->hp, 1000);
    EXPECT_EQ(aside->hp, 1000);
    EXPECT_EQ(far->hp, 1000);
    EXPECT_TRUE(ahead->aggro);
    EXPECT_GT(ahead->z, 22.5) << "knocked back, away from the player";
}

TEST_F(Fight, ACleaveHitsTheWholeConeAndASwordOnlyTheNearest) {
    for (const char* weapon : {"axt", "schwert"}) {
        P().weapons = {{weapon, 2}};
        Monster* a = put("skelett", 20.0, 22.0);
        // About 2.7 units away and 13 degrees off the line of sight, so it is inside the cone but
        // further than the first. Only a cleaving weapon may reach it.
        Monster* b = put("skelett", 20.6, 22.6);
        // Without this the axe's cooldown would swallow the sword's swing in the second round.
        p1.attack.attack_t = 0.0;
        melee(p1);
        frames(0.3);
        bool cleave = std::string(weapon) == "axt";
        EXPECT_LT(a->hp, 1000) << weapon;
        EXPECT_EQ(b->hp < 1000, cleave) << weapon;
        remove_monster(a->net_id);
        remove_monster(b->net_id);
    }
}

// The stalker while it hides is not there to be hit: a swing, a direct blow and a companion's hit
// all pass it by. Once it shows itself it bleeds like anything else.
TEST_F(Fight, AHiddenStalkerTakesNoBlows) {
    P().weapons = {{"schwert", 2}};
    Monster* j = put("jaeger", 20.0, 22.5);
    ASSERT_TRUE(j->t->jaeger);
    j->jstate = JState::hide;
    const size_t floaters = gore.floaters.size();
    melee(p1);
    frames(0.3);
    // This and the next call go round the swing's own choice of targets, so each of them has to
    // turn the hidden stalker away by itself.
    apply_damage(*j, 50, true, true);
    npc_hit(*j, 50, {20.0, 20.0});
    EXPECT_EQ(j->hp, 1000);
    EXPECT_FALSE(j->aggro);
    EXPECT_EQ(j->flash_t, 0.0);
    EXPECT_EQ(gore.floaters.size(), floaters) << "no number for a blow that never landed";

    j->jstate = JState::stalk;
    apply_damage(*j, 50);
    EXPECT_EQ(j->hp, 950);
    // Any other creature's state of the same name means nothing.
    Monster* s = put("skelett", 22.0, 22.0);
    s->jstate = JState::hide;
    apply_damage(*s, 5);
    EXPECT_EQ(s->hp, 995);
}

TEST_F(Fight, HeavyCreaturesShrugOffOrdinaryHits) {
    Monster* t = put("troll", 20.0, 22.0);
    // The last argument decides whether the troll staggers: without it there is no stagger, with
    // it 0.22 * 1.6 = 0.352 s.
    apply_damage(*t, 5, false, false);
    EXPECT_EQ(t->stagger_t, 0.0);
    apply_damage(*t, 5, false, true);
    EXPECT_NEAR(t->stagger_t, 0.22 * 1.6, 1e-12);
    EXPECT_EQ(combat.target_nid, t->net_id);
    // Two blows of 5 left 990, and the negative amount must not raise it.
    apply_damage(*t, -50);
    EXPECT_EQ(t->hp, 990) << "a negative blow heals nothing";
}

TEST_F(Fight, AKillGrantsExperienceAndTearsTheBodyApart) {
    // Spawned directly rather than through put, so it keeps its own health.
    Monster* s = spawn_monster("skelett", 20.0, 22.0);
    // Read before the blow, because the kill takes the monster out of the list and s must not be
    // used after that.
    const int xp = s->t->xp, id = s->net_id;
    apply_damage(*s, 9999);
    EXPECT_FALSE(find_monster(id));
    EXPECT_EQ(run.stats.kills, 1);
    EXPECT_EQ(P().xp, xp);
    EXPECT_GT(debris_count(), 0u);
    EXPECT_GT(gore.decal_n, 0);
    ASSERT_EQ(horror.corpses.size(), 1u);
}

TEST_F(Fight, ACompanionHitTwiceTurnsOnThePlayer) {
    Monster* c = spawn_monster("mensch", 20.0, 22.0);
    ASSERT_TRUE(c);
    const int id = c->net_id;
    apply_damage(*c, 10);
    ASSERT_TRUE(find_monster(id));
    EXPECT_EQ(find_monster(id)->hp, find_monster(id)->maxhp) << "the first hit is a warning";
    // Looked up again by id instead of trusting the old pointer after a hit.
    apply_damage(*find_monster(id), 10);
    EXPECT_FALSE(find_monster(id));
    ASSERT_FALSE(creatures.monsters.empty());
    // The companion's id is gone and a hostile bandit stands at the end of the list in its place.
    const Monster& b = *creatures.monsters.back();
    EXPECT_EQ(b.key, "bandit");
    EXPECT_TRUE(b.aggro);
    EXPECT_GE(b.hp, 5);
}

TEST_F(Fight, ASlimeSplitsInsteadOfDroppingLoot) {
    Monster* s = spawn_monster("schleim", 20.0, 22.0);
    apply_damage(*s, 9999);
    int minis = 0;
    // Both small slimes must already be hunting the player when they appear.
    for (const auto& m : creatures.monsters) minis += m->key == "minischleim" && m->aggro;
    EXPECT_EQ(minis, 2);
    EXPECT_TRUE(ground.items.empty());
}

TEST_F(Fight, TheHeadBecomesAnItemWhenItLands) {
    Monster* s = spawn_monster("skelett", 20.0, 24.0);
    apply_damage(*s, 9999);
    // Emptied so that the one item found later can only be the head, which is still flying as
    // debris.
    ground = Ground{};  // what the loot roll dropped
    // Four seconds of debris updates give the head time to land, and it is the landing that puts
    // the item on the ground.
    for (int i = 0; i < 60 * 4; ++i) update_debris(1.0 / 60.0);
    ASSERT_EQ(ground.items.size(), 1u);
    EXPECT_EQ(ground.items[0].key, "kopf");
}

TEST_F(Fight, ARatsDeathPanicsTheRatsThatSeeIt) {
    // The grid is indexed z * 20 + x, so this closes tile (5, 7).
    level.grid[static_cast<size_t>(7 * 20 + 5)] = 0;  // a pillar between the body and one rat
    Monster* dead = spawn_monster("ratte", 20.0, 24.0);
    Monster* near = spawn_monster("ratte", 26.0, 24.0);
    // At 9 units it is within the 10 a rat's panic reaches, so the pillar alone keeps it calm. The
    // last rat has a clear view but stands 11 units away.
    Monster* hidden = spawn_monster("ratte", 20.0, 33.0);
    Monster* far = spawn_monster("ratte", 31.0, 24.0);
    const int near_id = near->net_id, hidden_id = hidden->net_id, far_id = far->net_id;
    apply_damage(*dead, 9999);
    EXPECT_GE(find_monster(near_id)->flee_t, 5.0);
    EXPECT_LE(find_monster(near_id)->flee_t, 9.0);
    EXPECT_EQ(find_monster(hidden_id)->flee_t, 0.0) << "no line of sight";
    EXPECT_EQ(find_monster(far_id)->flee_t, 0.0) << "beyond 10 units";
}

TEST_F(Fight, ARatHoleEmptiesOnceAPlayerComesNear) {
    furniture.ratholes.push_back({20.0, 30.0, false, engine::create(engine::Model::quad)});
    update_ratholes();
    EXPECT_TRUE(creatures.monsters.empty()) << "10 units off";
    // Now 5 units from the hole, near enough for one to three rats to come out.
    P().z = 25.0;
    update_ratholes();
    const size_t rats = creatures.monsters.size();
    EXPECT_GE(rats, 1u);
    EXPECT_LE(rats, 3u);
    for (const auto& m : creatures.monsters) EXPECT_TRUE(m->key == "ratte" && m->aggro);
    update_ratholes();
    EXPECT_EQ(creatures.monsters.size(), rats) << "a hole empties once";
    EXPECT_EQ(msglog.LOG.back().first, "Ratten quellen aus dem Loch in der Wand!");
    // Takes the hole out of the shared furniture so that a later test does not find it.
    furniture = Furniture{};
}
