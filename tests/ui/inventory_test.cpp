#include <algorithm>

#include "tests/ui/ui_fixture.h"

using namespace mv;
using engine::Ui;

namespace {

struct Inventory_ : UiWorld {
    // Every dynamic text of the panel and every button's label, in drawing order.
    static std::vector<std::string> texts(engine::UiKind kind) {
        std::vector<std::string> out;
        for (Ui u : inv_screen.inv_slots)
            if (engine::ui_kind(u) == kind) out.push_back(engine::ui_text(u));
        return out;
    }
    static std::vector<std::string> icon_keys() {
        std::vector<std::string> out;
        for (const DragIcon& d : inv_screen.icons) out.push_back(d.key);
        return out;
    }
};

}  // namespace

TEST_F(Inventory_, OpensOnlyInPlayAndTradesPlacesWithTheWeaponLine) {
    game.state = State::paused;
    toggle_inv();
    EXPECT_FALSE(inv_open());
    game.state = State::play;
    toggle_inv();
    EXPECT_TRUE(inv_open());
    EXPECT_TRUE(engine::ui_visible(inv_screen.inv_root));
    EXPECT_FALSE(engine::ui_enabled(hud.inv_e));
    toggle_inv();
    EXPECT_FALSE(inv_open());
    EXPECT_TRUE(engine::ui_enabled(hud.inv_e));
}

TEST_F(Inventory_, ShowsTheFirstTenItemsWithCountsAndHotbarTags) {
    P().inv.clear();
    const char* keys[] = {"brot", "kaese", "apfel", "fleisch", "kopf", "htrank", "mtrank", "pfeil", "feuerpfeil", "giftpfeil", "nova"};
    for (const char* k : keys) P().inv.emplace_back(k, 2);
    P().inv[1].second = 0;  // eaten up, still in the record
    P().hotbar = {"", "", "apfel", "", ""};
    toggle_inv(true);
    const std::vector<std::string> shown = icon_keys();
    EXPECT_EQ(shown, (std::vector<std::string>{"brot", "apfel", "fleisch", "kopf", "htrank", "mtrank", "pfeil", "feuerpfeil",
                                               "giftpfeil", "nova"}));
    const std::vector<std::string> t = texts(engine::UiKind::text);
    EXPECT_EQ(std::count(t.begin(), t.end(), "x2"), 10);
    EXPECT_EQ(std::count(t.begin(), t.end(), "[3]"), 1);
    EXPECT_EQ(engine::ui_text(inv_screen.inv_info_e),
              "Waffe: Schwert (10 Schaden)   |   Gold: 20   |   Stufe 1  (0/55 EP)");

    P().inv.clear();
    rebuild_inv();
    EXPECT_TRUE(inv_screen.icons.empty());
    const std::vector<std::string> empty = texts(engine::UiKind::text);
    EXPECT_NE(std::find(empty.begin(), empty.end(), "(keine Gegenst\u00e4nde \u2014 sammle Beute!)"), empty.end());
}

TEST_F(Inventory_, WeaponsWieldOnClickAndAllButTheFistsCanBeDropped) {
    P().weapons = {{"faust", 0}, {"dolch", 2}, {"axt", 1}};
    P().wi = 1;
    toggle_inv(true);
    EXPECT_EQ(texts(engine::UiKind::button), (std::vector<std::string>{"", "", "x", "", "x"})) << "fists: no drop button";

    const size_t log_before = msglog.LOG.size();
    _equip_click(1);
    EXPECT_EQ(msglog.LOG.size(), log_before) << "the wielded weapon: nothing happens";
    _equip_click(2);
    EXPECT_EQ(P().wi, 2);
    EXPECT_EQ(last_log(), "Ausger\u00fcstet: " + std::string("Axt (rostig)"));

    _drop_weapon_click(1);
    ASSERT_EQ(P().weapons.size(), 2u);
    EXPECT_EQ(P().weapons[1].type, "axt");
    EXPECT_EQ(P().wi, 1) << "the wielded axe stays in hand";
    EXPECT_EQ(ground.items.size(), 1u);
    EXPECT_EQ(texts(engine::UiKind::button), (std::vector<std::string>{"", "", "x"}));
}

TEST_F(Inventory_, PanelHitTestFollowsTheCoopLayout) {
    EXPECT_TRUE(p1_inv_panel_contains(0.44f, 0.33f));
    EXPECT_FALSE(p1_inv_panel_contains(0.46f, 0.0f));
    players.seat[1].P = new_player("schurke");
    apply_ui_layout();
    EXPECT_TRUE(p1_inv_panel_contains(-0.4f, 0.0f));
    EXPECT_FALSE(p1_inv_panel_contains(0.0f, 0.0f));
    EXPECT_FALSE(p1_inv_panel_contains(-0.4f, 0.25f));
}
