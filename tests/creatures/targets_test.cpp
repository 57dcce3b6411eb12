#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

using Targets = CreatureWorld;

// Spawns with the given net-id parity, so tests can pick a creature's preference bit.
Monster* spawn_with_bit(const char* key, double x, double z, bool bit) {
    if ((creatures._mob_nid & 1) != int(bit)) spawn_monster("ratte", 0.5, 0.5)->dying = 1.0;
    Monster* m = spawn_monster(key, x, z);
    m->aggro = true;
    return m;
}

TEST_F(Targets, OnePlayerIsAlwaysTheChoice) {
    put_player(0, 10, 10);
    Monster* m = spawn_monster("goblin", 30, 30);
    PlayerChoice c = choose_ai_player(*m);
    EXPECT_EQ(c.ref, PlayerRef::none);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(m->ai_target_ref, PlayerRef::none);
    EXPECT_EQ(choose_jaeger_target(*m).ref, PlayerRef::none);
    EXPECT_EQ(m->jt_target_ref, std::nullopt);  // only a choice among several is remembered
}

TEST_F(Targets, TwoGnollsBetweenTwoPlayersSplitUp) {
    put_player(0, 10, 20);
    put_player(1, 50, 20);
    // About halfway: the first player is 4 squared units nearer.
    Monster* a = spawn_with_bit("goblin", 29.95, 20, false);
    Monster* b = spawn_with_bit("goblin", 29.95, 20, false);
    EXPECT_EQ(choose_ai_player(*a).ref, PlayerRef::none);
    EXPECT_EQ(choose_ai_player(*b).ref, PlayerRef::P2_PROXY);
    EXPECT_EQ(target_pressure(PlayerRef::none), 1);
    EXPECT_EQ(target_pressure(PlayerRef::P2_PROXY), 1);
    // Once chosen, each keeps its player when asked again.
    EXPECT_EQ(choose_ai_player(*a).ref, PlayerRef::none);
    EXPECT_EQ(choose_ai_player(*b).ref, PlayerRef::P2_PROXY);
}

TEST_F(Targets, ThePreferenceBitDecidesBetweenEqualPlayersAndHoldsTheChoice) {
    put_player(0, 10, 20);
    put_player(1, 50, 20);
    Monster* set = spawn_with_bit("ghul", 30, 20, true);
    Monster* clear = spawn_with_bit("ghul", 30, 20, false);
    set->aggro = clear->aggro = false;  // no pressure between them
    EXPECT_EQ(choose_ai_player(*set).ref, PlayerRef::P2_PROXY);
    EXPECT_EQ(choose_ai_player(*clear).ref, PlayerRef::none);
    // Walking 0.3 toward the other player (24 squared units nearer) does not turn either of them.
    set->x = 29.7;
    clear->x = 30.3;
    EXPECT_EQ(choose_ai_player(*set).ref, PlayerRef::P2_PROXY);
    EXPECT_EQ(choose_ai_player(*clear).ref, PlayerRef::none);
    // Without spreading only the distance counts, and a tie goes to the first player.
    set->x = 30;
    EXPECT_EQ(choose_ai_player(*set, false).ref, PlayerRef::none);

    int bits = 0;
    for (int i = 0; i < 40; ++i) bits += pref_bit(*spawn_monster("ratte", 1, 1));
    EXPECT_EQ(bits, 20);
    for (const auto& m : creatures.monsters) {
        EXPECT_GE(weave_phase(*m), 0.0);
        EXPECT_LT(weave_phase(*m), 62.0);
    }
}

TEST_F(Targets, PlayersOutOfPlayAreNeverChosen) {
    struct Case {
        const char* what;
        void (*setup)();
    } cases[] = {
        {"second player on another depth", [] { players.seat[1].P->depth = run.depth + 1; }},
        {"second player down", [] { players.seat[1].P->alive = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_creatures();
        put_player(0, 2, 2);
        put_player(1, 11, 10);
        c.setup();
        Monster* m = spawn_monster("goblin", 10, 10);
        m->aggro = true;
        EXPECT_EQ(active_player_refs(), std::vector<PlayerRef>{PlayerRef::none});
        EXPECT_EQ(choose_ai_player(*m).ref, PlayerRef::none);
        EXPECT_EQ(choose_jaeger_target(*m).ref, PlayerRef::none);
        EXPECT_EQ(nearest_player(10, 10).ref, PlayerRef::none);
        // A proxy for a player out of play stands for the first player.
        EXPECT_EQ(player_xy(PlayerRef::P2_PROXY).x, 2);
    }
}

TEST_F(Targets, WithNobodyInPlayEverythingFallsBackToTheFirstPlayer) {
    put_player(0, 4, 6).alive = false;
    Monster* m = spawn_monster("goblin", 10, 10);
    m->ai_target_ref = PlayerRef::P2_PROXY;
    EXPECT_TRUE(active_player_refs().empty());
    PlayerChoice n = nearest_player(10, 10);
    EXPECT_EQ(n.x, 4);
    EXPECT_EQ(n.z, 6);
    EXPECT_EQ(n.ref, PlayerRef::none);
    EXPECT_EQ(min_player_dist2(10, 10), 999999.0);
    EXPECT_EQ(choose_ai_player(*m).ref, PlayerRef::none);
    EXPECT_EQ(m->ai_target_ref, PlayerRef::P2_PROXY);  // left as it was
    EXPECT_EQ(choose_jaeger_target(*m).x, 4);
}

TEST_F(Targets, TheOnlinePartnerIsHuntedOnlyOnTheHostWhileAlive) {
    put_player(0, 2, 2);
    players.ptarget = NetPeer{true, 12.0, std::nullopt, 90.0};
    run.online = true;
    EXPECT_EQ(active_player_refs(), (std::vector<PlayerRef>{PlayerRef::none, PlayerRef::NET_PROXY}));
    EXPECT_EQ(player_xy(PlayerRef::NET_PROXY).x, 12);
    EXPECT_EQ(player_xy(PlayerRef::NET_PROXY).z, 2);  // the missing coordinate is the first player's
    EXPECT_NEAR(player_forward(PlayerRef::NET_PROXY).x, 1.0, 1e-12);
    EXPECT_EQ(nearest_player(11, 2).ref, PlayerRef::NET_PROXY);
    run.guest = true;
    EXPECT_EQ(active_player_refs(), std::vector<PlayerRef>{PlayerRef::none});
    run.guest = false;
    players.ptarget.alive = false;
    EXPECT_EQ(active_player_refs(), std::vector<PlayerRef>{PlayerRef::none});
}

TEST_F(Targets, TheStalkerGoesForTheWeakPlayerWithItsBackTurned) {
    // The stalker at the origin side, both players 10 units away; both look away from it.
    Player& p1 = put_player(0, 20, 30, 0);
    Player& p2 = put_player(1, 20, 10, 180);
    Monster* j = spawn_monster("jaeger", 20, 20);
    EXPECT_EQ(choose_jaeger_target(*j).ref, PlayerRef::none);  // equal scores: the first player
    p2.hp = p2.maxhp / 4;
    EXPECT_EQ(choose_jaeger_target(*j).ref, PlayerRef::P2_PROXY);
    EXPECT_EQ(j->jt_target_ref, PlayerRef::P2_PROXY);
    // The weak one turns round and watches it; the other still shows its back.
    players.seat[1].yaw = 0;
    EXPECT_TRUE(player_watches(PlayerRef::P2_PROXY, 20, 20));
    EXPECT_FALSE(target_behind(PlayerRef::P2_PROXY, 20, 20));
    EXPECT_EQ(choose_jaeger_target(*j).ref, PlayerRef::none);
    (void)p1;
}

TEST_F(Targets, DamageReachesThePlayerBehindTheReference) {
    struct Hit {
        std::string route;
        int amount = 0;
        std::string source;
        std::optional<Pos> src;
        Monster* attacker = nullptr;
    };
    static std::vector<Hit> hits;
    hits.clear();
    damage_routes.damage_seat = [](int seat, int a, const std::string& s, std::optional<Pos> src, Monster* m) {
        hits.push_back({seat == 1 ? "p2" : "p1", a, s, src, m});
        return seat == 0;  // the second is blocked
    };
    put_player(0, 2, 2);
    Player& p2 = put_player(1, 8, 8);
    Monster* g = spawn_monster("goblin", 5, 5);

    EXPECT_TRUE(target_damage(std::nullopt, 7, "Gnoll", Pos{5, 5}, g));
    EXPECT_FALSE(target_damage(PlayerRef::P2_PROXY, 3, "Gnoll", Pos{5, 5}, g));
    p2.depth = run.depth + 1;  // left behind: the hit goes to the first player
    EXPECT_TRUE(target_damage(PlayerRef::P2_PROXY, 4, "Gnoll"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].route, "p1");
    EXPECT_EQ(hits[0].amount, 7);
    EXPECT_EQ(hits[0].attacker, g);
    EXPECT_EQ(hits[0].src->x, 5);
    EXPECT_EQ(hits[1].route, "p2");
    EXPECT_EQ(hits[2].route, "p1");
    EXPECT_EQ(hits[2].src, std::nullopt);

    // The partner's share is reported for the session, never taken from the host's own players.
    int hp = P().hp;
    events.list.clear();
    EXPECT_TRUE(target_damage(PlayerRef::NET_PROXY, 9, "Skelett"));
    ASSERT_EQ(events.list.size(), 1u);
    EXPECT_EQ(events.list[0].kind, Ev::peer_hurt);
    EXPECT_EQ(events.list[0].amount, 9);
    EXPECT_EQ(events.list[0].text, "Skelett");
    EXPECT_EQ(P().hp, hp);
    EXPECT_EQ(hits.size(), 3u);

    // With no handler installed the hit comes plainly off the right record.
    damage_routes = DamageRoutes{};
    p2.depth.reset();
    int hp2 = p2.hp;
    EXPECT_TRUE(target_damage(PlayerRef::P2_PROXY, 5, "Gnoll"));
    EXPECT_EQ(p2.hp, hp2 - 5);
    EXPECT_EQ(P().hp, hp);
}

}  // namespace
