/*
 * Plays through the shrine's trial and then through fights with its champions. In the first part
 * use_shrine() starts the trial and tick() advances it through six phases, ordinary waves and
 * single champions in turn, with progress kept in shrine_ev, run, the shrine record and the
 * message log. The second part steps the creatures together with their fires and shock rings and
 * reads the special attacks from timers, positions and the shots lists. There a damage handler
 * writes down the blows on the player, so tests can tell them apart by source.
 */
#include <cmath>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/util.h"
#include "core/color.h"
#include "core/events.h"
#include "core/furniture.h"
#include "core/log.h"
#include "creatures/flow.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "creatures/trial.h"
#include "items/ground.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

constexpr double DT = 1.0 / 60.0;

// A shrine in the middle of the open floor, at (40, 40).
class Trial : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        reset_furniture();
        creature_routes = CreatureRoutes{};
        ground = Ground{};
        clear_log();
        Shrine s;
        s.x = s.z = 40.0;
        // The orb is a real entity because the trial shows its state by colouring it, and orb_is()
        // reads that colour back.
        s.orb = engine::create(engine::Model::cube);
        furniture.shrines.push_back(s);
    }
    void TearDown() override {
        reset_furniture();
        ground = Ground{};
        CreatureWorld::TearDown();
    }
    static void tick(double seconds) {
        // The small margin stops rounding from adding a step: when the added-up time lands a hair
        // below 3.0, the loop still ends after 180 updates.
        for (double t = 0; t < seconds - 1e-9; t += DT) update_shrine_trial(DT);
    }
    static bool logged(const std::string& text, const std::string& tag) {
        for (const auto& [t, g] : msglog.LOG)
            if (t == text && g == tag) return true;
        return false;
    }
    static bool orb_is(const char* hex) { return engine::color(furniture.shrines[0].orb) == C(hex); }
    // The current phase's creatures by kind.
    static std::vector<std::string> mob_keys() {
        std::vector<std::string> keys;
        // Creatures that have already been removed are left out, so the result can be shorter than
        // the list of ids.
        for (int id : shrine_ev.mobs)
            if (const Monster* m = find_monster(id)) keys.push_back(m->key);
        return keys;
    }
    // Half of the phase dies on the spot, the rest starts dying.
    static void kill_phase() {
        // The ids are copied first, so the loop does not depend on the trial's own list while
        // creatures are being removed.
        std::vector<int> ids = shrine_ev.mobs;
        for (size_t i = 0; i < ids.size(); ++i) {
            // Of five creatures, numbers 0, 2 and 4 vanish and 1 and 3 are only marked as dying.
            // tick() does not update creatures, so the marked ones stay in the world and the trial
            // has to count them as dead. A lone champion has index 0 and is removed.
            if (i % 2 == 0) remove_monster(ids[i]);
            else find_monster(ids[i])->dying = 0.5;
        }
    }
};

// Every passed trial makes the next one's waves two creatures larger, its champions tougher and
// its reward pile larger.
TEST_F(Trial, SixPhasesInOrderEachAfterThePreviousOneIsDead) {
    struct Case {
        int passed_before;
        int waves[3];
        size_t rewards;
    };
    for (const Case& c : {Case{0, {5, 10, 15}, 4}, Case{1, {7, 12, 17}, 6}, Case{2, {9, 14, 19}, 8}}) {
        const std::string where = "after " + std::to_string(c.passed_before) + " trials";
        // Everything the previous round left behind is put back by hand, including the used
        // shrine. Calm levels start at 0 so that the 2 checked at the end must come from this
        // round.
        reset_creatures();
        ground = Ground{};
        clear_log();
        furniture.shrines[0].used = false;
        run.shrines_cleared = c.passed_before;
        run.calm_levels = 0;

        use_shrine(0);
        ASSERT_TRUE(shrine_ev.active) << where;
        EXPECT_TRUE(furniture.shrines[0].used);
        EXPECT_TRUE(orb_is("#ff5040"));
        EXPECT_TRUE(logged("DIE PR\u00dcFUNG BEGINNT \u2014 drei Wellen. \u00dcberlebt!", "red"));
        use_shrine(0);  // a running trial cannot be started again
        // The first wave is due between 1.1 s and 1.25 s after the start: this tick must still
        // find wave 0 and the next one must cross the limit.
        tick(1.1);
        EXPECT_EQ(shrine_ev.wave, 0) << where;
        tick(0.15);

        for (int phase = 0; phase < 6; ++phase) {
            const std::string at = where + ", phase " + std::to_string(phase + 1);
            ASSERT_EQ(shrine_ev.wave, phase + 1) << at;
            std::vector<std::string> keys = mob_keys();
            // Phases count from 0 here but from 1 in shrine_ev.wave. Even ones are ordinary waves
            // and odd ones champions, and half the phase, rounded down, picks the entry: phase 3
            // is wave 4 and brings champion 1.
            if (phase % 2 == 0) {
                const int n = c.waves[phase / 2];
                EXPECT_EQ(keys.size(), static_cast<size_t>(n)) << at;
                EXPECT_TRUE(logged("WELLE: " + std::to_string(n) + " Kreaturen!", "orange")) << at;
                for (const std::string& k : keys) EXPECT_FALSE(mon_def(k)->champ) << at << " " << k;
            } else {
                const std::string key(CHAMP_WAVES[static_cast<size_t>(phase / 2)]);
                ASSERT_EQ(keys, std::vector<std::string>{key}) << at;
                const Monster& champ = *find_monster(shrine_ev.mobs[0]);
                // A plain creature of the same kind, built outside the world, supplies the
                // unscaled values. After two passed trials the champion has 1.5 times its health
                // and 1.3 times its damage, both cut to whole numbers. Its model is destroyed by
                // hand below, as no creature list holds it.
                Monster ref(key, 0, 0);
                EXPECT_EQ(champ.maxhp, static_cast<int>(ref.maxhp * (1 + 0.25 * c.passed_before))) << at;
                EXPECT_EQ(champ.hp, champ.maxhp) << at;
                EXPECT_EQ(champ.dmg, static_cast<int>(ref.dmg * (1 + 0.15 * c.passed_before))) << at;
                EXPECT_TRUE(champ.aggro);
                engine::destroy(ref.model);
            }
            for (int id : shrine_ev.mobs) {
                const Monster* m = find_monster(id);
                EXPECT_TRUE(m->aggro);
                // The distance is squared, so creatures must appear more than about 1.4 units from
                // the shrine.
                EXPECT_GT(dist2(m->x, m->z, 40, 40), 2.0) << at;
                EXPECT_LE(std::abs(m->x - 40), 4.5) << at;
            }
            // These 3 s are longer than the pause that follows a cleared phase, so a trial that
            // ignored the living would show itself here.
            tick(3.0);  // nothing moves on while the phase lives
            EXPECT_EQ(shrine_ev.wave, phase + 1) << at;
            kill_phase();
            // The pause after the last death lies between 1.5 s and 1.65 s. The first tick must
            // stay inside it and the second must pass it, which after phase six ends the trial
            // instead of starting another wave.
            tick(1.5);
            EXPECT_EQ(shrine_ev.wave, phase + 1) << at;
            EXPECT_TRUE(shrine_ev.active);
            tick(0.15);
        }
        EXPECT_FALSE(shrine_ev.active) << where;
        EXPECT_EQ(run.shrines_cleared, c.passed_before + 1);
        EXPECT_EQ(run.calm_levels, 2);
        EXPECT_TRUE(orb_is("#4a5056"));
        EXPECT_EQ(ground.items.size(), c.rewards) << where;
        EXPECT_TRUE(logged("PR\u00dcFUNG BESTANDEN! " + std::to_string(c.rewards) +
                               " Belohnungen \u2014 und die Gruft ist f\u00fcr 2 Ebenen bes\u00e4nftigt (weniger Monster).",
                           "yellow"));
        EXPECT_TRUE(logged("STEINW\u00c4CHTER ERSCHEINT!", "red"));
        EXPECT_TRUE(logged("FLAMMEN-BERSERKER ERSCHEINT!", "red"));
    }
}

TEST_F(Trial, InCoopBothPlayersMustTouchWithinSixSeconds) {
    put_player(0, 40, 38);
    put_player(1, 38, 40);
    use_shrine(0, "P1");
    EXPECT_FALSE(shrine_ev.active);
    EXPECT_FALSE(furniture.shrines[0].used);
    EXPECT_TRUE(orb_is("#ffd23a"));
    EXPECT_TRUE(logged("Spieler 1 ber\u00fchrt den Schrein \u2026 SPIELER 2 muss AUCH ber\u00fchren!", "yellow"));
    // The touch time is measured on the world clock, which is moved by hand: 6.5 s is just over
    // the limit, while the 5.5 s further down are just inside it.
    run.world_t += 6.5;
    use_shrine(0, "P2");  // too late: the first touch has gone cold
    EXPECT_FALSE(shrine_ev.active);
    EXPECT_TRUE(logged("Spieler 2 ber\u00fchrt den Schrein \u2026 SPIELER 1 muss AUCH ber\u00fchren!", "yellow"));
    use_shrine(0, "P2");  // one player touching twice is still one player
    EXPECT_FALSE(shrine_ev.active);
    run.world_t += 5.5;
    use_shrine(0, "P1");
    EXPECT_TRUE(shrine_ev.active);
    EXPECT_TRUE(furniture.shrines[0].used);

    // A second player who is down does not hold the first one up.
    end_shrine_trial();
    // Ending the trial is not enough for a second start: the used mark and the remembered touches
    // are cleared too, so that the first player's new touch stands alone.
    furniture.shrines[0].used = false;
    furniture.shrines[0].touch.clear();
    players.seat[1].P->alive = false;
    use_shrine(0, "P1");
    EXPECT_TRUE(shrine_ev.active);
}

TEST_F(Trial, AnOnlineGuestOnlyAsksAndALevelStartEndsTheTrial) {
    run.guest = true;
    events.list.clear();
    use_shrine(0, "P1");
    EXPECT_FALSE(shrine_ev.active);
    EXPECT_FALSE(furniture.shrines[0].used);
    // The guest's request must be the only one of its kind; the event then carries the shrine's
    // index, 0, as its id.
    ASSERT_EQ(count_events(Ev::furniture_asked), 1);
    EXPECT_EQ(events.list.back().text, "schrein");
    EXPECT_EQ(events.list.back().id, 0);
    EXPECT_TRUE(logged("Pr\u00fcfung wird gestartet \u2026", "yellow"));

    run.guest = false;
    use_shrine(0, "P1");
    // 1.3 s is past the opening delay, so the first wave of five is standing when the level start
    // interrupts it.
    tick(1.3);
    ASSERT_EQ(shrine_ev.mobs.size(), 5u);
    begin_level_creatures(engine::create());
    EXPECT_FALSE(shrine_ev.active);
    EXPECT_TRUE(shrine_ev.mobs.empty());
    // Five seconds would be enough for the next wave to appear if any part of the trial were still
    // running, and the abandoned trial must not count as passed.
    tick(5.0);
    EXPECT_TRUE(creatures.monsters.empty());
    EXPECT_EQ(run.shrines_cleared, 0);
}

// Champions fighting a player on the open floor, with every blow the player takes recorded.
class Champions : public CreatureWorld {
protected:
    struct Blow {
        int amount;
        std::string source;
    };
    // Static, because the damage handler below captures nothing and can reach the list only this
    // way. SetUp() empties it for each test.
    static inline std::vector<Blow> blows;
    void SetUp() override {
        CreatureWorld::SetUp();
        reset_furniture();
        creature_routes = CreatureRoutes{};
        blows.clear();
        // The handler reports every blow as landed but takes no health itself, so the player
        // outlasts the long fights.
        damage_routes.damage_seat = [](int, int amount, const std::string& source, std::optional<Pos>, Monster*) {
            blows.push_back({amount, source});
            return true;
        };
    }
    // Creatures act before fires and rings are updated, so an effect they create is already
    // advanced in the same frame. Projectiles are not stepped here.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            flow_timer_step(DT);
            update_monsters(DT);
            update_ground_fires(DT);
            update_schockwellen(DT);
        }
    }
    static int blows_from(const std::string& source) {
        int n = 0;
        for (const Blow& b : blows) n += b.source == source;
        return n;
    }
    static Monster* champion(const std::string& key, double x, double z) {
        Monster* m = spawn_monster(key, x, z);
        m->aggro = true;
        // With champ_t at 0 the special attack is due at once, and the tests expect it to begin in
        // the first frame.
        m->champ_t = 0;
        return m;
    }
};

TEST_F(Champions, TheSteinwaechtersStompSendsAShockwaveThatHitsOnce) {
    put_player(0, 40, 40);
    Monster* m = champion("steinwaechter", 40, 45);
    const int id = m->net_id, dmg = m->dmg;
    frames(1);
    // The wind-up has just been set and not yet counted down, so the full 0.9 s are still there.
    EXPECT_NEAR(m->stampf_t, 0.9, 1e-9);
    EXPECT_TRUE(shots.schockwellen.empty());
    frames(40);  // 0.68 s: still winding up, leaning back, standing
    EXPECT_NEAR(m->x, 40, 1e-9);
    EXPECT_NEAR(m->z, 45, 1e-9);
    EXPECT_LT(engine::rot(m->model).x, -2.0f);
    // That makes 56 frames, about 0.93 s, just beyond the wind-up, so the ring must exist by now.
    frames(15);
    ASSERT_EQ(shots.schockwellen.size(), 1u);
    EXPECT_EQ(shots.schockwellen[0].dmg, dmg);
    EXPECT_NEAR(shots.schockwellen[0].z, 45, 1e-9);
    // In these 2.5 s the ring passes the player 5 units away. Ordinary strikes may land as well,
    // so only blows with the ring's own source are counted.
    frames(150);
    ASSERT_NE(find_monster(id), nullptr);
    ASSERT_EQ(blows_from("Die Schockwelle"), 1);
    for (const Blow& b : blows)
        if (b.source == "Die Schockwelle") {
            EXPECT_EQ(b.amount, dmg);
        }
}

TEST_F(Champions, TheSeuchenhexeBlinksAwayAndPoisonsTheGroundAtTheTargetsFeet) {
    put_player(0, 40, 40);
    Monster* m = champion("seuchenhexe", 42, 40);
    m->tp_t = 0;
    // She stands while she looks for a tile 7 to 12 units off; most draws on this wide floor miss.
    for (int i = 0; i < 30 && dist2(m->x, m->z, 40, 40) < 49.0; ++i) frames(1);
    const double d2 = dist2(m->x, m->z, 40, 40);
    EXPECT_GT(d2, 49.0);
    EXPECT_LT(d2, 144.0);
    EXPECT_NEAR(std::fmod(m->x, TILE), TILE / 2, 1e-9);  // on a tile's centre
    EXPECT_NEAR(m->tp_t, 4.0, 1e-9);
    ASSERT_EQ(shots.ground_fires.size(), 1u);
    EXPECT_TRUE(shots.ground_fires[0].gift);
    EXPECT_NEAR(shots.ground_fires[0].x, 40, 1e-9);
    EXPECT_NEAR(shots.ground_fires[0].z, 40, 1e-9);
    EXPECT_GT(shots.ground_fires[0].t, 4.4);
    // She keeps throwing from afar and never strikes; her own puddles leave her unharmed.
    const int hp = m->hp;
    // Ten seconds leave time for further throws, and with the ordinary strike ruled out the list
    // of blows has to stay empty.
    frames(600);
    EXPECT_GE(shots.ground_fires.size(), 2u);
    EXPECT_TRUE(blows.empty());
    EXPECT_EQ(m->hp, hp);
    EXPECT_EQ(m->pois_t, 0.0);
}

// The charge lays a fire every 0.18 s along its line and ends in a blow on whatever it went for:
// the player, or a companion standing nearer.
TEST_F(Champions, TheBerserkersChargeLeavesATrailOfFireAndEndsInABlow) {
    for (bool companion : {false, true}) {
        const std::string where = companion ? "at a companion" : "at the player";
        reset_creatures();
        blows.clear();
        put_player(0, 40, 30);
        int hits_on_companion = 0;
        static int* counter;
        // The handler cannot capture a local variable, so it counts through a static pointer that
        // is aimed anew at each round's counter.
        counter = &hits_on_companion;
        creature_routes.npc_take_companion = [](Monster&, int, Monster& attacker) {
            if (attacker.key == "flammenberserker") ++*counter;
        };
        int cid = -1;
        if (companion) {
            // At z = 31 the companion stands between the champion and the player at z = 30, and so
            // is the nearer target.
            Monster* c = spawn_monster("mensch", 40, 31);
            c->sitting = false;
            cid = c->net_id;
        }
        Monster* m = champion("flammenberserker", 40, 41.5);
        const int id = m->net_id;
        frames(1);
        EXPECT_NEAR(m->ansturm_t, 0.8, 1e-9) << where;
        // The second component of the direction is the world's z; -1 points from 41.5 straight
        // toward the player.
        EXPECT_NEAR(m->ansturm_dir.y, -1.0, 1e-6) << where;
        // 46 frames are about 0.77 s, so the timer alone would not quite have run out. That it
        // reads 0 or less afterwards shows that the contact ended the charge.
        frames(46);  // the charge's 0.8 s, before any ordinary blow could follow it
        m = find_monster(id);
        ASSERT_NE(m, nullptr);
        EXPECT_LE(m->ansturm_t, 0.0) << where;
        ASSERT_GE(shots.ground_fires.size(), 3u) << where;
        for (size_t i = 0; i < shots.ground_fires.size(); ++i) {
            const GroundFire& f = shots.ground_fires[i];
            EXPECT_FALSE(f.gift);
            EXPECT_NEAR(f.x, 40, 0.2) << where;
            if (i > 0) {
                // The charge runs at three times normal speed, so neighbouring fires lie 0.18 s of
                // that apart. 0.18 s is 10.8 frames and fires can only fall on whole ones, hence
                // the wide tolerance.
                EXPECT_NEAR(shots.ground_fires[i - 1].z - f.z, 0.18 * 3 * m->t->spd * m->spd_mult, 0.5) << where;
            }
        }
        // Exactly one of the two may be hit: a companion in the way takes the blow and the player
        // behind it takes none.
        if (companion) {
            EXPECT_EQ(hits_on_companion, 1) << where;
            EXPECT_EQ(blows_from("Flammen-Berserker"), 0) << where;
            EXPECT_NE(find_monster(cid), nullptr);
        } else {
            EXPECT_EQ(blows_from("Flammen-Berserker"), 1) << where;
        }
        EXPECT_EQ(m->burn_t, 0.0) << where;  // its own fires do not touch it
    }
}

TEST_F(Champions, AChargeIntoAWallStops) {
    for (int x = 0; x < 20; ++x) level.grid[static_cast<size_t>(9 * 20 + x)] = 0;  // rock across z = 36..40
    level.grid[static_cast<size_t>(9 * 20 + 15)] = 1;  // one gap far from the charge
    put_player(0, 30, 33);
    Monster* m = champion("flammenberserker", 30, 44);
    // The charge is set up by hand, so the test does not depend on how the champion picks its
    // moment or its direction.
    m->ansturm_dir = {0.0, -1.0};
    m->ansturm_t = 0.8;
    frames(20);  // a third of the charge: it has reached the wall and given up
    // Only about 0.33 s have passed, so an unhindered charge would still have some 0.47 s left.
    EXPECT_LE(m->ansturm_t, 0.0);
    // The rock begins at z = 40, so the champion must come to rest a little short of it after
    // running more than 3 units.
    EXPECT_GT(m->z, 40.5);
    EXPECT_LT(m->z, 41.0);
}

}  // namespace
