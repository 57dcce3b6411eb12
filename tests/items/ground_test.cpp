/*
 * Follows items between the ground and a player's pack in a small walled room: popping out,
 * settling, being picked up, dropped or granted. update_items both moves the items and works out
 * near_item, so it has to run before the prompt or a pickup through near_item can reflect a new
 * position. Items on the ground are addressed by their nid. Granting puts things into the pack,
 * the weapon list or the armour slots, and turns what is not needed into gold.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "engine/scene.h"
#include "items/ground.h"
#include "items/inventory.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

// Ground, game, run and log are globals shared between tests. The player is created after the
// resets, and the fixed seed makes random amounts repeatable.
struct Items : ::testing::Test {
    void SetUp() override {
        engine::scene_reset();
        make_startup_textures();
        run = mv::Run{};
        reset_run();
        ground = Ground{};
        game = Game{};
        game.state = State::play;
        make_grid({"#######", "#.....#", "#.....#", "#.....#", "#######"});
        p1.P = new_player("krieger");
        P().x = 10.0;
        P().z = 10.0;
        seed(4);
    }
    void TearDown() override {
        ground = Ground{};
        reset_run();
    }
    std::string last_log() const { return msglog.LOG.empty() ? "" : msglog.LOG.back().first; }
};

}  // namespace

TEST_F(Items, APoppedItemBouncesSettlesAndOnlyThenCanBeTaken) {
    drop_item("brot", 10.5, 10.0, true);
    int bounces = 0, settled_at = -1;
    for (int i = 0; i < 120; ++i) {
        // The speed is taken before the update, so a change from falling to rising within one step
        // counts as one bounce.
        double vy = ground.items[0].vy;
        update_items(1.0 / 60.0);
        if (vy < 0 && ground.items[0].vy > 0) ++bounces;
        if (i < 30) {
            EXPECT_FALSE(ground.near_item) << "still flying";
        }
        if (settled_at < 0 && ground.items[0].settled) settled_at = i;
    }
    EXPECT_EQ(bounces, 2);
    // Frames 55 to 75 at 60 per second put the settling at roughly 0.9 to 1.3 seconds.
    EXPECT_GE(settled_at, 55);
    EXPECT_LE(settled_at, 75);
    EXPECT_EQ(ground.items[0].y, 0.0);
    // near_item is optional and is dereferenced next, so the test has to stop here if it is empty.
    ASSERT_TRUE(ground.near_item);
    pickup_item(*ground.near_item);
    EXPECT_TRUE(ground.items.empty());
    EXPECT_EQ(inv_count(P(), "brot"), 2);
}

TEST_F(Items, OneDroppedFromAStackComesBackAsOne) {
    P().inv = {{"pfeil", 1}, {"brot", 1}};
    P().arrow_type = "pfeil";
    P().hotbar = {"brot", "pfeil", "", "", ""};
    // For "item" the last argument is the inventory key; for "weapon" it is the position in the
    // list, written as text.
    ASSERT_TRUE(drop_inventory_entry("P1", "item", "pfeil"));
    EXPECT_EQ(inv_count(P(), "pfeil"), 0);
    EXPECT_EQ(P().hotbar[1], "") << "gone from the hotbar with its last piece";
    ASSERT_EQ(ground.items.size(), 1u);
    // The ground item carries its own quantity, which the pickup uses in place of the random
    // amount for arrows.
    EXPECT_EQ(ground.items[0].qty, 1);
    EXPECT_FALSE(drop_inventory_entry("P1", "item", "pfeil"));
    pickup_item(ground.items[0].nid);
    EXPECT_EQ(inv_count(P(), "pfeil"), 1) << "not a fresh roll of 4 to 6";
}

TEST_F(Items, DroppingWeaponsKeepsSomethingInHand) {
    Player& p = P();
    p.weapons = {{"schwert", 2}, {"axt", 1}, {"dolch", 3}};
    p.wi = 2;
    // Dropping index 2, the wielded dagger, leaves two weapons, so wi falls back to 1, the axe.
    // Dropping index 0 then shifts the axe to 0 and wi follows it.
    ASSERT_TRUE(drop_inventory_entry("P1", "weapon", "2"));
    EXPECT_EQ(p.wi, 1) << "the new last one is wielded";
    ASSERT_TRUE(drop_inventory_entry("P1", "weapon", "0"));
    EXPECT_EQ(p.wi, 0);
    ASSERT_TRUE(drop_inventory_entry("P1", "weapon", "0"));
    // The list is never left empty here: dropping the last weapon puts fists of tier 0 in its
    // place, and those cannot be dropped in turn.
    EXPECT_EQ(p.weapons, (std::vector<WeaponInst>{{"faust", 0}}));
    EXPECT_FALSE(drop_inventory_entry("P1", "weapon", "0"));
    EXPECT_EQ(last_log(), "Die eigenen F\u00e4uste kann man nicht ablegen.");
    EXPECT_FALSE(drop_inventory_entry("P1", "weapon", "7"));
    EXPECT_FALSE(drop_inventory_entry("P1", "shield"));
    // Three drops succeeded. The refused ones, for fists, an index past the end and a shield that
    // is not worn, left nothing on the ground.
    EXPECT_EQ(ground.items.size(), 3u);
}

TEST_F(Items, WhatIsNotNeededTurnsIntoGold) {
    Player& p = P();
    // Six weapons fill the list, so a seventh becomes gold even when it is better than those
    // carried.
    p.weapons.assign(6, {"dolch", 1});
    int gold = p.gold;
    grant_item("waffe", WeaponInst{"axt", 4}, std::nullopt);
    EXPECT_EQ(p.weapons.size(), 6u);
    EXPECT_EQ(p.gold, gold + 30);
    p.armor.helm = TierInst{2};
    grant_item("helm", TierInst{2}, std::nullopt);
    // 30 for the axe plus 15 for the helmet, which is refused because it merely equals the tier
    // already worn. The tier 3 helmet below replaces it.
    EXPECT_EQ(p.gold, gold + 45);
    grant_item("helm", TierInst{3}, std::nullopt);
    EXPECT_EQ(p.armor.helm->tier, 3);
    EXPECT_EQ(last_log(), "Spieler 1 legt Helm an (Stahl) \u2014 R\u00fcstung 4");
    p.weapons = {{"faust", 0}};
    grant_item("waffe", WeaponInst{"speer", 2}, std::nullopt);
    EXPECT_EQ(p.weapons, (std::vector<WeaponInst>{{"speer", 2}})) << "fists go once a real weapon is there";
}

TEST_F(Items, TheHotbarHoldsEachKeyOnce) {
    assign_hotbar("brot", 3);
    EXPECT_EQ(P().hotbar, (std::array<std::string, 5>{"", "", "", "brot", ""}));
    // An entry with count 0 is treated like a missing one, so its hotbar slot is cleared.
    P().inv = {{"brot", 0}};
    prune_hotbar();
    EXPECT_EQ(P().hotbar[3], "");
}

TEST_F(Items, GrantsByKindIntoAnEmptyAndAFullPack) {
    struct Case {
        const char* key;
        ItemValue w;
        std::optional<int> qty;
        const char* inv_key;  // where it lands, or "" for equipment
        int inv_after;
    };
    // Without a quantity, bread and potions come as one piece. A potion is granted as "utrank"
    // with its colour as value, but is stored under the joined key.
    const Case cases[] = {
        {"brot", {}, std::nullopt, "brot", 1},
        {"pfeil", {}, 2, "pfeil", 2},
        {"utrank", std::string("gelb"), std::nullopt, "utrank_gelb", 1},
        {"nova", {}, 3, "nova", 3},
    };
    for (const Case& c : cases) {
        P().inv.clear();
        ASSERT_TRUE(grant_item(c.key, c.w, c.qty)) << c.key;
        EXPECT_EQ(inv_count(P(), c.inv_key), c.inv_after) << c.key;
        // The second grant meets an existing stack and must add to it, hence twice the amount.
        ASSERT_TRUE(grant_item(c.key, c.w, c.qty)) << c.key << " on a stack";
        EXPECT_EQ(inv_count(P(), c.inv_key), 2 * c.inv_after) << c.key;
    }
    int gold = P().gold;
    ASSERT_TRUE(grant_item("gold", {}, 999));
    EXPECT_GT(P().gold, gold);
    EXPECT_LT(P().gold, gold + 30) << "qty does not count for gold";
    ASSERT_TRUE(grant_item("waffe", WeaponInst{"axt", 1}, std::nullopt));
    EXPECT_EQ(P().weapons.back(), (WeaponInst{"axt", 1})) << "a second weapon joins the list";
}

TEST_F(Items, MalformedGrantsChangeNothing) {
    // A full copy taken before the bad grants, to compare against afterwards.
    const Player before = P();
    struct Case {
        const char* key;
        ItemValue w;
        std::optional<int> qty;
    } cases[] = {
        {"waffe", {}, std::nullopt},        {"waffe", WeaponInst{"laser", 2}, std::nullopt},
        {"waffe", WeaponInst{"axt", 9}, std::nullopt}, {"helm", {}, std::nullopt},
        {"schild", TierInst{-1}, std::nullopt}, {"utrank", std::string("pink"), std::nullopt},
        {"utrank_rot2", {}, std::nullopt},  {"kuchen", {}, std::nullopt},
        {"brot", {}, 0},                    {"pfeil", {}, -5},
    };
    // The cases cover a missing value, an unknown weapon type, colour or kind, tiers outside 0 to
    // 4, and quantities of zero or less. "utrank_rot2" is refused too: it is an inventory key, not
    // a kind that can be granted.
    for (const Case& c : cases) EXPECT_FALSE(grant_item(c.key, c.w, c.qty)) << c.key;
    EXPECT_EQ(P().inv, before.inv);
    EXPECT_EQ(P().weapons, before.weapons);
    EXPECT_EQ(P().gold, before.gold);
    EXPECT_FALSE(P().armor.helm);
}

TEST_F(Items, ThePromptNamesWhatTheUseKeyWouldDo) {
    // Dropped without the pop, the item can be taken at once, so a single update is enough to find
    // it half a unit away.
    drop_item("waffe", 10.5, 10.0, false, WeaponInst{"axt", 4});
    update_items(1.0 / 60.0);
    EXPECT_EQ(item_prompt(), "[E]  Axt (Runen) aufheben");
    P().x = 18.0;
    // Moving the player does not change the prompt by itself; this update notices that the item is
    // now 7.5 units away and clears it.
    update_items(1.0 / 60.0);
    EXPECT_EQ(item_prompt(), "");
}
