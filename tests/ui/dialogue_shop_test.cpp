/*
 * Puts a player in front of the dialogue, shop and inventory panels, makes choices through the
 * panels' own functions and checks what the player, the log and the widgets hold afterwards.
 * Panels, players, furniture and creatures are global state, so the fixture resets furniture and
 * creatures around each test and loops rebuild what a round has changed. A panel belongs to the
 * seat that opened it, "P1" or "P2", and check_panels closes it once its owner or its partner in
 * talk can no longer take part.
 */
#include <string>
#include <vector>

#include "combat/damage.h"
#include "core/color.h"
#include "core/furniture.h"
#include "creatures/monsters.h"
#include "items/weapons.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menus.h"

using namespace mv;

namespace {

class Panels : public UiWorld {
protected:
    void SetUp() override {
        UiWorld::SetUp();
        reset_furniture();
        begin_level_creatures({});
    }
    // Panels go first, while the creature a dialogue refers to still exists, and the base world
    // goes last, the reverse of SetUp.
    void TearDown() override {
        close_panels();
        reset_creatures();
        reset_furniture();
        UiWorld::TearDown();
    }
    // A prisoner in his cell behind a closed gate on tile (1, 1).
    Monster& prisoner() {
        Door gate;
        gate.tx = gate.tz = 1;
        gate.gate = true;
        // The list holds a copy, so a test opens the gate through furniture.gates[0].
        furniture.gates.push_back(gate);
        Monster* m = spawn_monster("mensch", 12, 10);
        m->joined = false;
        m->sitting = true;
        // The cell is tied to its gate by tile, so this must match gate.tx and gate.tz.
        m->cell_gate = Tile{1, 1};
        return *m;
    }
    static std::vector<std::string> kinds() { return dialog_panel.dlg_kinds; }
};

// Bounds are left, bottom, right, top. Touching edges still count as inside.
bool inside(engine::Ui inner, engine::Ui outer) {
    glm::vec4 a = engine::ui_bounds(inner), b = engine::ui_bounds(outer);
    return a.x >= b.x && a.z <= b.z && a.y >= b.y && a.w <= b.w;
}

}  // namespace

TEST_F(Panels, PrisonerJoinsOnlyOnceHisGateIsOpenAndTopicsRunOut) {
    Monster& m = prisoner();
    open_dialog(m, "P1");
    ASSERT_TRUE(dialog_open_for("P1"));
    EXPECT_EQ(kinds().size(), 4u);
    EXPECT_EQ(kinds().front(), "join");
    EXPECT_EQ(kinds().back(), "stay");

    _dlg_choose("join");
    EXPECT_TRUE(dialog_open_for("P1")) << "the gate is still shut";
    EXPECT_NE(engine::ui_text(dialog_panel.dlg_text_e).find("GITTER"), std::string::npos);
    EXPECT_FALSE(m.joined);

    const std::string before = engine::ui_text(dialog_panel.dlg_text_e);
    _dlg_choose("quatsch");
    EXPECT_EQ(engine::ui_text(dialog_panel.dlg_text_e), before) << "no topic, no new words";

    // Used topics leave the list. With all six spent, only "nix" stands between joining and
    // staying.
    for (const char* t : {"wer", "gelandet", "ort", "tipp", "jaeger", "unten"}) _dlg_choose(t);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"join", "nix", "stay"}));

    furniture.gates[0].open = true;
    // Button 0 is "join", the front of kinds(), so this takes the button's way to the choice that
    // was refused above.
    dialog_press(0);
    EXPECT_TRUE(m.joined);
    EXPECT_FALSE(m.sitting);
    EXPECT_FALSE(dialog_panel.dialog_open);
}

TEST_F(Panels, EveryAnswerStaysInsideThePanel) {
    Monster& m = prisoner();
    open_dialog(m, "P1");
    // The answers vary from round to round, so many rounds are needed for the long ones to turn
    // up; the buttons are measured again each time as well.
    for (int i = 0; i < 120; ++i) {
        _dlg_choose("nix");  // draws from every answer list
        ASSERT_TRUE(inside(dialog_panel.dlg_text_e, dialog_panel.bg)) << engine::ui_text(dialog_panel.dlg_text_e);
        for (engine::Ui b : dialog_panel.dlg_buttons) ASSERT_TRUE(inside(b, dialog_panel.bg));
    }
}

TEST_F(Panels, DialogueClosesWhenItsPrisonerIsGoneAndNothingIsAppliedToHim) {
    for (const char* how : {"dies", "turns", "removed"}) {
        SCOPED_TRACE(how);
        Monster& m = prisoner();
        // The id is taken now because m must not be touched after remove_monster; the lookup below
        // goes by id.
        const int id = m.net_id;
        open_dialog(m, "P1");
        if (std::string(how) == "dies") m.hp = 0;
        else if (std::string(how) == "turns") turn_hostile(m);
        else remove_monster(id);
        // This comes before check_panels on purpose: the choice itself has to notice that the
        // partner is lost.
        _dlg_choose("join");  // the click arriving in the same frame
        EXPECT_FALSE(dialog_panel.dialog_open);
        check_panels();
        EXPECT_FALSE(dialog_panel.dialog_open);
        if (Monster* still = find_monster(id)) {
            EXPECT_FALSE(still->joined);
        }
        // Without this the next round would add a second gate on the same tile.
        reset_creatures();
        furniture.gates.clear();
    }
}

TEST_F(Panels, APlayerWhoGoesDownHasHisPanelClosed) {
    for (int panel = 0; panel < 3; ++panel) {
        SCOPED_TRACE(panel);
        // The round before left him dead, and a panel has to open before its closing can be
        // tested.
        P().alive = true;
        if (panel == 0) toggle_inventory();
        if (panel == 1) open_shop("P1");
        if (panel == 2) open_dialog(prisoner(), "P1");
        ASSERT_TRUE(p1_in_menu());
        P().alive = false;
        check_panels();
        EXPECT_FALSE(p1_in_menu());
    }
}

TEST_F(Panels, PurchasesPayOnlyForWhatIsHandedOver) {
    struct Case {
        const char* key;
        int price, gold, weapons;  // weapons carried before
        // Tier of the shield worn before the purchase, empty for none.
        std::optional<int> shield;
        int gold_after;
        const char* item;  // counted in the items, "" for none
        int count_after;
        // Only the beginning of the log line, as the weapon and shield rows leave open which piece
        // was handed over.
        const char* log;
    };
    const Case cases[] = {
        {"htrank", 30, 30, 1, {}, 0, "htrank", 1, "Spieler 1 kauft: Heiltrank"},
        {"htrank", 30, 29, 1, {}, 29, "htrank", 0, "Nicht genug Gold!"},
        {"pfeil", 15, 100, 1, {}, 85, "pfeil", 5, "Spieler 1 kauft: 5 Pfeile"},
        {"feuerpfeil", 30, 30, 1, {}, 0, "feuerpfeil", 4, "Spieler 1 kauft: 4 Feuerpfeile"},
        {"waffe", 60, 60, 6, {}, 60, "", 0, "Kein Platz f\u00fcr Waffen!"},
        {"waffe", 60, 70, 2, {}, 10, "", 0, "Spieler 1 kauft: "},
        {"schild", 45, 50, 1, 4, 50, "", 0, "Der Schild w\u00e4re schlechter als deiner \u2014 Kauf abgebrochen."},
        {"schild", 45, 50, 1, {}, 5, "", 0, "Spieler 1 kauft: Schild ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " with " + std::to_string(c.gold));
        // A new player each round keeps goods and gold from adding up: five arrows for 15 of 100
        // gold must leave exactly 85 and 5.
        P() = new_player("krieger");
        P().gold = c.gold;
        P().weapons.assign(static_cast<size_t>(c.weapons), WeaponInst{"schwert", 1});
        if (c.shield) P().shield = TierInst{*c.shield};
        else P().shield.reset();
        open_shop("P1");
        _shop_buy(c.key, c.price);
        EXPECT_EQ(P().gold, c.gold_after);
        if (*c.item) {
            EXPECT_EQ(inv_count(P(), c.item), c.count_after);
        }
        if (c.weapons == 6) {
            EXPECT_EQ(P().weapons.size(), 6u);
        }
        // rfind from position 0 finds the text only at the very start, so this is a prefix test.
        EXPECT_EQ(last_log().rfind(c.log, 0), 0u) << last_log();
        close_shop();
    }
}

TEST_F(Panels, SellingHeadsPaysTwelveEachAndTheButtonsStayApartInsideThePanel) {
    struct Case {
        int heads;
        int paid;
        const char* log;
    };
    const Case cases[] = {
        {0, 0, "Spieler 1 hat keine K\u00f6pfe dabei."},
        {1, 12, "1 Monsterkopf verkauft: +12 Gold"},
        {3, 36, "3 Monsterkopfe verkauft: +36 Gold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heads);
        P() = new_player("krieger");
        P().gold = 5;
        // With no heads there is no bag entry at all, rather than one with a count of zero.
        if (c.heads) P().inv.emplace_back("kopf", c.heads);
        // The run's gold count carries on from round to round, so its growth is compared: three
        // heads raise both it and the purse by 36.
        const int stat = run.stats.gold;
        open_shop("P1");
        _shop_sell_heads();
        EXPECT_EQ(P().gold, 5 + c.paid);
        EXPECT_EQ(run.stats.gold, stat + c.paid);
        EXPECT_EQ(inv_count(P(), "kopf"), 0);
        EXPECT_EQ(last_log(), c.log);
        // The sell button is the last slot, and its count has to be fresh after the sale.
        EXPECT_EQ(engine::ui_text(shop_panel.shop_slots.back()), "K\u00f6pfe verkaufen (0 \u00d7 12 Gold)");
        for (engine::Ui b : shop_panel.shop_slots) EXPECT_TRUE(inside(b, shop_panel.bg));
        for (size_t i = 0; i < shop_panel.shop_slots.size(); ++i)
            for (size_t j = i + 1; j < shop_panel.shop_slots.size(); ++j) {
                glm::vec4 a = engine::ui_bounds(shop_panel.shop_slots[i]), b = engine::ui_bounds(shop_panel.shop_slots[j]);
                // Strict comparisons let neighbours share an edge. Each pair is tested once, as j
                // starts after i.
                EXPECT_FALSE(a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w) << i << " overlaps " << j;
            }
        close_shop();
    }
}

TEST_F(Panels, TheSecondPlayersPadMovesTheMarkBuysAndCloses) {
    players.seat[1].P = new_player("schurke");
    Player& p2 = *players.seat[1].P;
    p2.gold = 100;
    open_shop("P2");
    ASSERT_TRUE(shop_open_for("P2"));
    EXPECT_FALSE(shop_open_for("P1"));
    p2_shop_nav({14});  // right: Manatrank
    p2_shop_nav({12});  // down a row: 4 Feuerpfeile
    // One step right leads to slot 1 and a row is three slots, so down leads to 1 + 3 = 4.
    EXPECT_EQ(shop_panel.shop_sel, 4);
    EXPECT_EQ(engine::ui_color(shop_panel.shop_slots[4]), C("#3a2c14"));
    p2_shop_nav({12});
    p2_shop_nav({12});  // clamped to the sell button
    EXPECT_EQ(shop_panel.shop_sel, static_cast<int>(shop_panel.shop_slots.size()) - 1);
    p2_shop_nav({11});  // up a row from the sell button: 4 Giftpfeile
    p2_shop_nav({0});   // cross buys it
    // The pad buys for the shop's owner: 100 - 30 = 70.
    EXPECT_EQ(p2.gold, 70);
    EXPECT_EQ(inv_count(p2, "giftpfeil"), 4);
    EXPECT_EQ(P().gold, new_player("krieger").gold) << "the first player's purse is not touched";
    p2_shop_nav({1});
    EXPECT_FALSE(shop_panel.shop_open);
}
