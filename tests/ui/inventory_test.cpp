/*
 * Drives the inventory panel through its toggle, its click handlers and injected pointer events,
 * then compares the widgets it draws with the player's record. The tests write straight into the
 * shared globals that UiWorld sets up anew for each test, and open the panel afterwards so that it
 * is built from those values. Widget texts and positions are read from inv_screen again after each
 * change.
 */
#include <algorithm>

#include "engine/input.h"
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
    // Keeps the order of inv_screen.icons, so a comparison checks which items are shown and their
    // sequence at once.
    static std::vector<std::string> icon_keys() {
        std::vector<std::string> out;
        for (const DragIcon& d : inv_screen.icons) out.push_back(d.key);
        return out;
    }
};

}  // namespace

TEST_F(Inventory_, OpensOnlyInPlayAndTradesPlacesWithTheWeaponLine) {
    // The same call that opens the panel during play has to be refused while paused.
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
    // Eleven entries, of which the next lines empty one: ten icons remain. nova is eleventh in the
    // record and still appears, so a stack with count 0 uses up none of the ten places.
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
    // The tag counts slots from one: apfel lies at index 2 and is marked [3].
    EXPECT_EQ(std::count(t.begin(), t.end(), "[3]"), 1);
    EXPECT_EQ(engine::ui_text(inv_screen.inv_info_e),
              "Waffe: Schwert (10 Schaden)   |   Gold: 20   |   Stufe 1  (0/55 EP)");

    // The record is changed behind the panel's back here, so the widgets are rebuilt by hand
    // before they are read.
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
    // Each weapon gives a button with an empty label, followed by an "x" if it can be dropped: ""
    // for faust, then "" and "x" for dolch and again for axt.
    EXPECT_EQ(texts(engine::UiKind::button), (std::vector<std::string>{"", "", "x", "", "x"})) << "fists: no drop button";

    const size_t log_before = msglog.LOG.size();
    _equip_click(1);
    EXPECT_EQ(msglog.LOG.size(), log_before) << "the wielded weapon: nothing happens";
    _equip_click(2);
    EXPECT_EQ(P().wi, 2);
    EXPECT_EQ(last_log(), "Ausger\u00fcstet: " + std::string("Axt (rostig)"));

    // Removing index 1 moves the axe from index 2 to 1, so wi has to follow from 2 to 1 or it
    // would point past the end of the list.
    _drop_weapon_click(1);
    ASSERT_EQ(P().weapons.size(), 2u);
    EXPECT_EQ(P().weapons[1].type, "axt");
    EXPECT_EQ(P().wi, 1) << "the wielded axe stays in hand";
    EXPECT_EQ(ground.items.size(), 1u);
    // No rebuild is called in between: the drop itself has to redraw the rows.
    EXPECT_EQ(texts(engine::UiKind::button), (std::vector<std::string>{"", "", "x"}));
}

TEST_F(Inventory_, PanelHitTestFollowsTheCoopLayout) {
    EXPECT_TRUE(p1_inv_panel_contains(0.44f, 0.33f));
    EXPECT_FALSE(p1_inv_panel_contains(0.46f, 0.0f));
    // A player in the second seat changes the layout once apply_ui_layout has run. The panel then
    // lies to the left, with x = -0.4 inside and the centre outside, and is lower too: y = 0.25 is
    // already out, where 0.33 was in before.
    players.seat[1].P = new_player("schurke");
    apply_ui_layout();
    EXPECT_TRUE(p1_inv_panel_contains(-0.4f, 0.0f));
    EXPECT_FALSE(p1_inv_panel_contains(0.0f, 0.0f));
    EXPECT_FALSE(p1_inv_panel_contains(-0.4f, 0.25f));
}

// The tutorial tells new players to click the potion: a click puts an item into the first free
// hotbar slot, through the real pointer; dragging still places it anywhere.
TEST_F(Inventory_, ClickingAnItemPutsItIntoTheFirstFreeHotbarSlot) {
    P().inv = {{"brot", 1}, {"htrank", 2}, {"apfel", 3}, {"kopf", 1}, {"mtrank", 1}, {"pfeil", 5}};
    // One slot is taken and four are free, so htrank, apfel, kopf and mtrank fill the bar and
    // pfeil, the sixth item, finds no place.
    P().hotbar = {"brot", "", "", "", ""};
    toggle_inv(true);
    auto centre_of = [](const std::string& key) {
        for (const DragIcon& d : inv_screen.icons)
            if (d.key == key) {
                // The bounds hold two opposite corners, (x, y) and (z, w), so their mean is the
                // centre. A key without an icon records a failure and yields the origin, and the
                // test runs on.
                const glm::vec4 b = engine::ui_bounds(d.e);
                return glm::vec2((b.x + b.z) * 0.5f, (b.y + b.w) * 0.5f);
            }
        ADD_FAILURE() << key << " not shown";
        return glm::vec2(0.0f);
    };
    auto click = [](glm::vec2 at) {
        // The pointer has to be on the icon before the press; releasing at the same spot makes
        // this a click and not a drag.
        engine::inject_mouse_move(at);
        engine::inject_mouse_button(1, true);
        engine::inject_mouse_button(1, false);
    };
    using Bar = decltype(P().hotbar);
    click(centre_of("htrank"));
    EXPECT_EQ(P().hotbar, (Bar{"brot", "htrank", "", "", ""}));
    click(centre_of("brot"));
    EXPECT_EQ(P().hotbar, (Bar{"brot", "htrank", "", "", ""})) << "already on the bar: stays where it is";

    // Dragging onto a slot still works beside the click.
    engine::inject_mouse_move(centre_of("apfel"));
    engine::inject_mouse_button(1, true);
    // Moving while the button is held turns the press into a drag. The slot under the release
    // decides, so apfel lands at index 4 although index 2 is the first free one.
    engine::inject_mouse_move({hud.hotbar_slots[4].x, HB_Y});
    engine::inject_mouse_button(1, false);
    EXPECT_EQ(P().hotbar, (Bar{"brot", "htrank", "", "", "apfel"}));

    click(centre_of("kopf"));
    click(centre_of("mtrank"));
    EXPECT_EQ(P().hotbar, (Bar{"brot", "htrank", "kopf", "mtrank", "apfel"}));
    click(centre_of("pfeil"));
    EXPECT_EQ(P().hotbar, (Bar{"brot", "htrank", "kopf", "mtrank", "apfel"})) << "a full bar is left alone";
    EXPECT_NE(last_log().find("Hotbar ist voll"), std::string::npos);
    EXPECT_EQ(P().inv.size(), 6u) << "nothing was dropped";
}
