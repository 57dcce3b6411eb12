/*
 * Checks the texts and rules behind items: weapon names and damage, random tiers, potion naming,
 * ground labels and the removal of fists from a weapon list. Names are built from a type key plus
 * a tier or colour. For potions they also depend on the current player, whose pmap gives the
 * effect of a colour and whose pknown lists the colours already identified.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/run_flow.h"
#include "base/random.h"
#include "core/player.h"
#include "core/potions.h"
#include "core/run.h"
#include "items/catalogue.h"
#include "items/weapons.h"

using namespace mv;

namespace {

// The run and its players are global, and tests here change both, so each one starts from and
// leaves behind a reset state.
struct Catalogue : ::testing::Test {
    void SetUp() override {
        run = mv::Run{};
        reset_run();
    }
    void TearDown() override { reset_run(); }
};

}  // namespace

TEST_F(Catalogue, WeaponNamesAndDamageByTier) {
    struct Case {
        WeaponInst w;
        std::string name;
        int dmg;
    };
    // The tier shows as a suffix, but tier 2 adds none to a weapon, as with "Dolch", and fists
    // have none even at tier 4.
    const Case cases[] = {
        {{"faust", 4}, "F\u00e4uste", 3},          {{"schwert", 0}, "Schwert (kaputt)", 5},
        {{"schwert", 1}, "Schwert (rostig)", 7},   {{"schwert", 3}, "Schwert (Stahl)", 13},
        {{"dolch", 1}, "Dolch (rostig)", 4},        {{"dolch", 2}, "Dolch", 6},
        {{"axt", 4}, "Axt (Runen)", 23},            {{"zweihaender", 4}, "Zweih\u00e4nder (Runen)", 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wname(c.w), c.name) << c.w.type << c.w.tier;
        EXPECT_EQ(wdmg(c.w), c.dmg) << c.w.type << c.w.tier;
    }
    EXPECT_DOUBLE_EQ(weapon_def("speer")->rng, 4.5);
    EXPECT_DOUBLE_EQ(weapon_def("bogen")->rng, 2.0);
}

TEST_F(Catalogue, TierRollFollowsTheDepth) {
    // The window of possible tiers moves up with depth and is cut off at 4: depth 1 gives 0 to 2,
    // depth 5 gives 2 to 4, and depth 8 has just 3 and 4 left.
    const std::pair<int, std::set<int>> expected[] = {{1, {0, 1, 2}}, {2, {1, 2, 3}}, {4, {1, 2, 3}},
                                                      {5, {2, 3, 4}}, {8, {3, 4}},    {10, {3, 4}}};
    for (const auto& [depth, tiers] : expected) {
        std::set<int> seen;
        // A fixed seed makes the 200 rolls repeatable. Comparing whole sets catches a tier that
        // never comes up as well as one that should not.
        seed(static_cast<uint64_t>(depth));
        for (int i = 0; i < 200; ++i) seen.insert(tier_roll(depth));
        EXPECT_EQ(seen, tiers) << depth;
    }
    std::set<std::string> types;
    run.depth = 3;
    // These draws continue the sequence seeded for the last depth above, so adding or removing
    // rolls earlier in the test changes them.
    for (int i = 0; i < 400; ++i) types.insert(random_weapon().type);
    EXPECT_EQ(types.size(), WEAPONS.size()) << "every type, fists included";
}

TEST_F(Catalogue, FistsGoOnceARealWeaponIsThereAndTheWieldedOneStays) {
    struct Case {
        std::vector<WeaponInst> before;
        int wi;
        std::vector<WeaponInst> after;
        int wi_after;
        bool changed;
    };
    const WeaponInst fists{"faust", 0}, sword{"schwert", 2}, axe{"axt", 1};
    const Case cases[] = {
        {{fists}, 0, {fists}, 0, false},                     // nothing but fists: kept
        {{sword, axe}, 1, {sword, axe}, 1, false},           // no fists: nothing to do
        {{fists, sword}, 0, {sword}, 0, true},               // wielded fists: the first real one
        {{sword, fists, axe}, 2, {sword, axe}, 1, true},     // the wielded axe moves with the list
        {{fists, sword, axe}, 9, {sword, axe}, 1, true},     // a stale index is clamped first
    };
    for (const Case& c : cases) {
        Player p = new_player("krieger");
        p.weapons = c.before;
        p.wi = c.wi;
        // For the last case, index 9 is first clamped to 2, the axe, and then drops to 1 because
        // the fists in front of it are gone.
        EXPECT_EQ(prune_faust(p), c.changed);
        EXPECT_EQ(p.weapons, c.after);
        EXPECT_EQ(p.wi, c.wi_after);
    }
}

TEST_F(Catalogue, UnknownPotionsReadAsTheirColourUntilIdentified) {
    EXPECT_EQ(item_name("utrank_gruen"), "Trank (gr\u00fcn)") << "no run: unknown";
    p1.P = new_player("magier");
    std::set<std::string> effects;
    // A set, so two colours sharing an effect would leave fewer than six. The at call throws if a
    // colour has no effect assigned.
    for (const std::string& c : POTION_COLORS) effects.insert(P().pmap.at(c));
    EXPECT_EQ(effects.size(), 6u);

    // The effect is looked up instead of written out, so the expected texts hold whichever one
    // this colour was given.
    const std::string fx = P().pmap.at("rot2");
    EXPECT_EQ(item_name("utrank_rot2"), "Trank (dunkelrot)");
    EXPECT_EQ(item_desc("utrank_rot2"), "Wirkung unbekannt \u2026 Mut zum Schluck?");
    EXPECT_EQ(item_label("utrank", std::string("rot2")), "Trank (dunkelrot)");
    P().pknown.insert("rot2");
    EXPECT_EQ(item_name("utrank_rot2"), pot_fx_name(fx) + " (dunkelrot)");
    EXPECT_EQ(item_desc("utrank_rot2"), pot_fx_desc(fx));
    // Identifying one colour leaves the others unknown.
    EXPECT_EQ(item_name("utrank_blau2"), "Trank (nachtblau)");
}

TEST_F(Catalogue, LabelsOfGroundItems) {
    EXPECT_EQ(item_label("gold", {}), "Gold");
    EXPECT_EQ(item_label("waffe", WeaponInst{"axt", 4}), "Axt (Runen)");
    // Armour spells out tier 2 as "normal", unlike weapons, where that tier has no suffix.
    EXPECT_EQ(item_label("helm", TierInst{2}), "Helm (normal)");
    EXPECT_EQ(item_label("brust", TierInst{3}), "Brustpanzer (Stahl)");
    EXPECT_EQ(item_label("schild", TierInst{0}), "Schild (kaputt)");
    EXPECT_EQ(item_label("kopf", {}), "Monsterkopf");
    // Size and last entry are pinned, so adding or reordering items means changing these
    // expectations too.
    ASSERT_EQ(ITEMS.size(), 17u);
    EXPECT_EQ(ITEMS.back().key, "utrank_tuerkis");
    EXPECT_EQ(ITEMS.back().icon, "utrank_tuerkis");
    EXPECT_EQ(item_desc("nova"), "Schriftrolle: verbrennt ALLES in der N\u00e4he [4]");
}
