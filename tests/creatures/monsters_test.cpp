/*
 * Checks the table of creature kinds and what spawning makes of it: scaled health and damage,
 * random draws, ids, and the stronger elite form. Spawning reads the run's depth and the seated
 * players at the moment of the call, so tests set those first. It also draws from the shared level
 * random stream, whose order and length are part of what is tested, since two machines must stay
 * in step.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/color.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

using Spawning = CreatureWorld;

TEST(Catalogue, CarriesTheRescaledValues) {
    struct Row {
        const char* key;
        int dmg, aggro;
        double atkR;
    } rows[] = {
        {"ratte", 4, 18, 2.2},        {"fledermaus", 4, 23, 2.0}, {"spinne", 6, 20, 2.2},
        {"minischleim", 4, 23, 1.9},  {"skelett", 10, 22, 2.4},   {"imp", 8, 25, 2.1},
        {"troll", 21, 20, 2.7},       {"mimik", 16, 999, 2.3},    {"flammenberserker", 20, 999, 2.5},
        {"dummy", 0, 0, 0.0},         {"mensch", 9, 0, 2.0},      {"bandit", 12, 999, 2.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const MonDef* d = mon_def(r.key);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->dmg, r.dmg);
        EXPECT_EQ(d->aggro, r.aggro);
        EXPECT_DOUBLE_EQ(d->atkR, r.atkR);
    }
    // The fire bolt's own damage stays as written.
    EXPECT_EQ(mon_def("imp")->ranged->dmg, 8);
    EXPECT_EQ(mon_def("goblin")->name, "Gnoll");
    EXPECT_EQ(mon_def("gibtsnicht"), nullptr);
    // Equal sizes show that no kind was lost or added when the values were rescaled.
    EXPECT_EQ(MON.size(), mon_base_table().size());
}

TEST(Catalogue, PoolsByDepth) {
    const std::vector<std::string>& d1 = biome_monsters(1);
    // The pool is a list with repeats that act as weights; at depth 1 every second entry is a rat.
    EXPECT_EQ(std::count(d1.begin(), d1.end(), "ratte") * 2, long(d1.size()));
    EXPECT_EQ(biome_monsters(3), biome_monsters(2));
    EXPECT_EQ(biome_monsters(12), (std::vector<std::string>{"daemon", "imp", "skelett"}));
    // A misspelt key in a pool would otherwise surface only when that depth tried to spawn it.
    for (int d = 1; d <= 12; ++d)
        for (const std::string& k : biome_monsters(d)) EXPECT_NE(mon_def(k), nullptr) << k;
}

// The ties and near-ties of the scaling: ties go to even, and a product that lands a hair above
// .5 in binary (150 x 2.19 = 328.50000000000006) rounds up.
TEST_F(Spawning, ScalesWithDepthAndTheLocalSecondPlayer) {
    // Two rows show the tie rule with the factor of 1.25 for a second player: a rat's 10 becomes
    // 12.5 and goes down to 12, a goblin's 22 becomes 27.5 and goes up to 28. Damage is not raised
    // by that factor; the rat keeps 4.
    struct Row {
        const char* key;
        int depth;
        bool coop;
        int hp, dmg;
    } rows[] = {
        {"ratte", 1, false, 10, 4},       {"ratte", 1, true, 12, 4},   {"goblin", 1, true, 28, 9},
        {"troll", 5, false, 151, 27},     {"ratte", 6, false, 18, 5},  {"troll", 6, false, 166, 29},
        {"seuchenhexe", 8, false, 329, 19}, {"daemon", 5, true, 116, 23}, {"jaeger", 9, true, 206, 22},
        {"mensch", 5, true, 116, 12},     {"boss", 7, false, 420, 21}, {"boss", 3, true, 588, 21},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " depth " + std::to_string(r.depth) + (r.coop ? " co-op" : ""));
        run.depth = r.depth;
        // Empties the seat first, or a co-op row would leak its second player into the solo row
        // after it.
        players.seat[1].P.reset();
        if (r.coop) put_player(1, 2, 2);
        Monster* m = spawn_monster(r.key, 10, 10);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->hp, r.hp);
        EXPECT_EQ(m->maxhp, r.hp);
        // Must equal the starting health, so that a new creature doesn't look as if it had just
        // been hurt.
        EXPECT_EQ(m->last_hp, r.hp);
        EXPECT_EQ(m->dmg, r.dmg);
    }
    // A downed second player still counts; an online partner never does.
    run.depth = 1;
    // Death leaves the player in his seat, and the seat is what counts: 28 again instead of 22.
    players.seat[1].P->alive = false;
    EXPECT_EQ(spawn_monster("goblin", 3, 3)->hp, 28);
    players.seat[1].P.reset();
    run.online = true;
    players.ptarget.alive = true;
    EXPECT_EQ(spawn_monster("goblin", 3, 3)->hp, 22);
}

// Both ends of an online run must consume the same draws: the record's ten, in the table's
// order, and nothing from the model, for every kind.
TEST_F(Spawning, DrawsExactlyTheRecordsDrawsFromTheLevelStream) {
    for (const MonDef& d : MON) {
        SCOPED_TRACE(d.key);
        seed(1234);
        Monster* m = spawn_monster(d.key, 6, 7);
        // Taken right after spawning, before anything else can draw from the stream.
        RandomState after = get_state();

        // The same seed again: the draws are now repeated by hand in the expected order. Swapping
        // two of them would change the values, so new draws belong after these and in this list
        // too.
        seed(1234);
        EXPECT_EQ(m->atk_t, rr(0, 0.5));
        EXPECT_EQ(m->walk, rr(0, 6));
        EXPECT_EQ(m->face, rr(0, 360));
        EXPECT_EQ(m->tint_t, rr(0, 0.15));
        EXPECT_EQ(m->spd_mult, rr(0.88, 1.12));
        EXPECT_EQ(m->orbit, randbelow(2) == 0 ? -1 : 1);
        EXPECT_EQ(m->rw_t, rr(0.5, 1.5));
        EXPECT_EQ(m->rush_cd, rr(1.5, 3.5));
        EXPECT_EQ(m->champ_t, rr(2.0, 3.5));
        EXPECT_EQ(m->sup_t, rr(1, 3));
        RandomState want = get_state();
        // Equal values prove the order; the equal generator state proves that spawning drew
        // nothing further.
        EXPECT_TRUE(std::equal(std::begin(want.mt), std::end(want.mt), std::begin(after.mt)));
        EXPECT_EQ(want.mti, after.mti);

        EXPECT_EQ(m->mimik_ready, d.key != "mimik");
        // Points at the table's own entry rather than a copy, so the table must not be moved while
        // creatures live.
        EXPECT_EQ(m->t, &d);
        EXPECT_EQ(engine::pos(m->model), glm::vec3(6, 0, 7));
        EXPECT_EQ(m->last_x, 6);
        EXPECT_EQ(m->last_z, 7);
    }
    // An unknown kind spawns nothing and draws nothing.
    seed(9);
    // Looks at the first number of the stream, then seeds again, so that a draw by the failed
    // spawn would shift the next one.
    double next = rnd();
    seed(9);
    int before = creatures._mob_nid;
    EXPECT_EQ(spawn_monster("gibtsnicht", 1, 1), nullptr);
    EXPECT_EQ(rnd(), next);
    EXPECT_EQ(creatures._mob_nid, before);
}

TEST_F(Spawning, NetIdsCountAcrossLevelsAndRestartWithTheRun) {
    Monster* first = spawn_monster("ratte", 1, 1);
    // With the first creature holding id 0, these take 1 to 200. So many also force the container
    // to grow, which must not move the records that others point to.
    for (int i = 0; i < 200; ++i) spawn_monster("spinne", 2, 2);
    // Records stay where they are however many follow.
    EXPECT_EQ(find_monster(0), first);
    EXPECT_EQ(first->key, "ratte");
    EXPECT_EQ(creatures.monsters.back()->net_id, 200);

    engine::Entity level_root = engine::create();
    // Copied out now, because the record behind the pointer is gone once the new level begins.
    engine::Entity old_model = first->model;
    // Clears creatures and their models but lets the id counter run on, so an id from the old
    // level can't mean a creature on the new one.
    begin_level_creatures(level_root);
    EXPECT_TRUE(creatures.monsters.empty());
    EXPECT_FALSE(engine::alive(old_model));
    Monster* b = spawn_monster("boss", 5, 5);
    Monster* c = spawn_monster("mensch", 6, 6);
    EXPECT_EQ(b->net_id, 201);
    EXPECT_EQ(c->net_id, 202);
    EXPECT_EQ(engine::parent_of(b->model), level_root);
    EXPECT_EQ(boss(), b);
    // Companions are listed by id, so removing the creature has to take its id out of here as
    // well.
    EXPECT_EQ(creatures.companions, std::vector<int>{202});

    remove_monster(202);
    EXPECT_TRUE(creatures.companions.empty());
    EXPECT_EQ(find_monster(202), nullptr);
    remove_monster(201);
    EXPECT_EQ(boss(), nullptr);

    // Only the full reset sets the counter back, and the next creature gets 0.
    reset_creatures();
    EXPECT_EQ(spawn_monster("ratte", 1, 1)->net_id, 0);
}

TEST_F(Spawning, ElitesGrowRedderAndStrongerButNotTheSpecialKinds) {
    run.depth = 4;
    Monster* g = spawn_monster("goblin", 1, 1);
    // Taken before the change, as are the part colours, because the creature is altered in place.
    const int hp = g->maxhp, dmg = g->dmg;
    std::vector<glm::dvec3> base;
    for (const MPart& p : g->parts) base.push_back(p.base_c);
    make_elite(*g);
    EXPECT_TRUE(g->elite);
    EXPECT_EQ(g->maxhp, int(hp * 2.0));
    EXPECT_EQ(g->hp, g->maxhp);
    // The product is cut off, not rounded: a damage of 9 would become 13.
    EXPECT_EQ(g->dmg, int(dmg * 1.5));
    EXPECT_FLOAT_EQ(engine::scale(g->model).y, 1.3f);
    for (size_t i = 0; i < base.size(); ++i) {
        // Red rises and is capped at 1 while green and blue fall. A part with 0.5 in each channel
        // goes to 0.70, 0.35, 0.35; a red of 0.8 would reach 1.03 and stops at 1.
        glm::dvec3 want{std::min(1.0, base[i].x * 1.1 + 0.15), base[i].y * 0.7, base[i].z * 0.7};
        EXPECT_EQ(g->parts[i].base_c, want);
        EXPECT_EQ(engine::color(g->parts[i].e), glm::vec4(glm::vec3(want), 1.0f));
    }

    for (const char* key : {"dummy", "boss", "jaeger", "mensch"}) {
        SCOPED_TRACE(key);
        Monster* m = spawn_monster(key, 1, 1);
        // A copy of the whole record, parts included, since a pointer would show the values after
        // the call.
        Monster before = *m;
        make_elite(*m);
        EXPECT_FALSE(m->elite);
        EXPECT_EQ(m->maxhp, before.maxhp);
        EXPECT_EQ(m->dmg, before.dmg);
        EXPECT_EQ(engine::scale(m->model), glm::vec3(1.0f));
        for (size_t i = 0; i < m->parts.size(); ++i) EXPECT_EQ(m->parts[i].base_c, before.parts[i].base_c);
    }
}

}  // namespace
