/*
 * Feeds items to use_item and checks what they do to hunger, health, poison and potion knowledge.
 * The first argument is the seat that eats or drinks, and the item comes out of that seat's own
 * bag. Effects are read from the player's record and from the message log, which count_log
 * searches by the start of a line.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "base/random.h"
#include "combat/consumables.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/player_record.h"
#include "core/run.h"

using namespace mv;

namespace {

struct Eating : ::testing::Test {
    void SetUp() override {
        run = mv::Run{};
        reset_run();
        game = Game{};
        game.state = State::play;
        p1.P = new_player("magier");
    }
    void TearDown() override { reset_run(); }
    int count_log(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // adds 0 or 1.
        for (auto& [t, tag] : msglog.LOG) n += t.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace

TEST_F(Eating, FoodAndPotionsKeepToTheirCaps) {
    Player& p = P();
    p.inv = {{"fleisch", 1}, {"htrank", 2}, {"pfeil", 3}};
    // Meat at 90 hunger stops at 100. It was the last piece, so the second call must find none and
    // say so.
    p.hunger = 90;
    use_item(0, "fleisch");
    EXPECT_EQ(p.hunger, 100);
    use_item(0, "fleisch");
    EXPECT_EQ(msglog.LOG.back().first, "Davon hast du nichts mehr.");
    use_item(0, "pfeil");
    EXPECT_EQ(inv_count(p, "pfeil"), 3) << "arrows are ammunition";

    // Only 3 points are missing, so health stops at the maximum, yet the message still names the
    // potion's full 25.
    p.hp = p.maxhp - 3;
    p.poison_t = 4.0;
    use_item(0, "htrank");
    EXPECT_EQ(p.hp, p.maxhp);
    EXPECT_EQ(p.poison_t, 0.0);
    EXPECT_EQ(msglog.LOG.back().first, "Der Heiltrank neutralisiert das Gift! +25 LP");
}

TEST_F(Eating, ARawHeadNeverKills) {
    Player& p = P();
    p.inv = {{"kopf", 40}};
    // Starting from 3 health, forty heads press against the floor of 1, and no bite may take the
    // last point.
    p.hp = 3;
    for (int i = 0; i < 40; ++i) use_item(0, "kopf");
    EXPECT_EQ(p.hp, 1);
    EXPECT_GT(count_log("Du isst den rohen Kopf"), 0);
}

TEST_F(Eating, AnUnknownPotionIsIdentifiedOnce) {
    Player& p = P();
    std::string healing;
    // Which colour heals is looked up in the player's pmap, so the test holds for whatever colours
    // the run drew.
    for (auto& [colour, fx] : p.pmap)
        if (fx == "heilung") healing = colour;
    p.inv = {{"utrank_" + healing, 2}};
    p.hp = 5;
    p.poison_t = 4.0;
    use_item(0, "utrank_" + healing);
    use_item(0, "utrank_" + healing);
    EXPECT_EQ(p.hp, p.maxhp);
    EXPECT_EQ(p.poison_t, 4.0) << "only the known healing potion cures";
    EXPECT_EQ(count_log("Identifiziert: "), 1);
    EXPECT_TRUE(p.pknown.count(healing));
}

// The second local player's record draws no potion colours of its own: an unknown potion it drinks
// works by the run's colours, and what it learns the first player knows too.
TEST_F(Eating, TheSecondPlayerDrinksByTheRunsColours) {
    std::string healing;
    for (auto& [colour, fx] : P().pmap)
        if (fx == "heilung") healing = colour;
    players.seat[1].P = player_record(class_def("krieger"));
    Player& p2 = *players.seat[1].P;
    ASSERT_TRUE(p2.pmap.empty());
    p2.inv = {{"utrank_" + healing, 1}};
    p2.hp = 5;
    use_item(1, "utrank_" + healing);
    EXPECT_EQ(p2.hp, 30);
    EXPECT_TRUE(P().pknown.count(healing));
    EXPECT_EQ(count_log("Identifiziert: "), 1);
    // Nothing between the equals sign and the exclamation mark would mean that the effect's name
    // came out blank, as from the second player's empty pmap.
    for (auto& [t, tag] : msglog.LOG) EXPECT_EQ(t.find("= !"), std::string::npos) << t;
}

TEST_F(Eating, FoodFromEmptyToFull) {
    Player& p = P();
    p.inv = {{"brot", 2}, {"apfel", 1}};
    p.hunger = 0;
    use_item(0, "brot");
    EXPECT_EQ(p.hunger, 30);
    p.hunger = 100;
    p.hp = p.maxhp;
    // At full hunger and full health the apple brings nothing but is used up all the same.
    use_item(0, "apfel");
    EXPECT_EQ(p.hunger, 100);
    EXPECT_EQ(p.hp, p.maxhp);
    EXPECT_EQ(inv_count(p, "apfel"), 0);
}
