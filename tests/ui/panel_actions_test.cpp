/*
 * Feeds text lines beginning with "act" to apply_panel_action and checks what they change in the
 * player's record. A click on a panel produces the same kind of line: with panel_action_sink set,
 * the line goes to the sink and takes effect only once it is passed to apply_panel_action. An
 * action also depends on its panel being open, so the tests open the shop or the inventory first.
 */
#include <string>
#include <vector>

#include "engine/input.h"
#include "items/inventory.h"
#include "tests/ui/ui_fixture.h"
#include "ui/panel_actions.h"
#include "ui/shop.h"

using namespace mv;

namespace {

struct PanelActions : UiWorld {
    void SetUp() override {
        UiWorld::SetUp();
        panel_action_sink = nullptr;
        P().gold = 100;
        P().inv = {{"brot", 1}, {"htrank", 2}, {"kopf", 1}};
        P().hotbar = {"brot", "", "", "", ""};
    }
    void TearDown() override {
        // The sink may hold a reference to a vector local to the finished test, so it is cleared
        // before the panels are closed.
        panel_action_sink = nullptr;
        close_shop();
        UiWorld::TearDown();
    }
    // What an action could change, to see that a refused one changed nothing.
    static std::string state() {
        // Joins everything into one string so that a single comparison covers it. With the values
        // from SetUp it ends in "|brot=1|htrank=2|kopf=1|brot||||", the last four bars standing
        // for empty slots.
        std::string s = std::to_string(P().gold) + "|" + std::to_string(P().wi) + "|" + std::to_string(P().weapons.size());
        for (const auto& [k, n] : P().inv) s += "|" + k + "=" + std::to_string(n);
        for (const auto& k : P().hotbar) s += "|" + k;
        return s + (P().shield ? "|shield" : "");
    }
};

}  // namespace

// Lines read back from a recording are outside input: none of these may act or crash.
TEST_F(PanelActions, MalformedOrUnfittingLinesChangeNothing) {
    // A closed panel is reason enough to refuse an action, so the panels are opened first and the
    // lines have to fail on their own content.
    toggle_inv(true);
    open_shop("P1");
    const std::string before = state();
    // Covers missing and surplus words, indices out of range (the bar ends at 4), numbers not in
    // plain decimal, items unknown or not owned, bytes that are not text, and a wrong or
    // miswritten prefix.
    const char* const LINES[] = {
        "act",                    "act ",                    "act buy",
        "act buy gold",           "act buy htrank extra",    "act buy  ",
        "act wield 99",           "act wield -1",            "act wield 0x1",
        "act wield 1e3",          "act dropweapon 7",        "act hotbarset htrank 5",
        "act hotbarset htrank -1","act hotbarset nichts 0",  "act hotbarset apfel 1",
        "act hotbarswap 0 9",     "act hotbarclear 5",       "act dropitem ../../x",
        "act hotbar \xff\xfe",    "act fly away",            "act dialog 0",
        "act sellheads now",      "actbuy htrank",           "ACT buy htrank",
    };
    for (const char* line : LINES) {
        apply_panel_action(line);
        EXPECT_EQ(state(), before) << line;
    }
}

TEST_F(PanelActions, AnActionNeedsItsPanelOpen) {
    const std::string before = state();
    apply_panel_action("act buy htrank");
    apply_panel_action("act hotbarset htrank 2");
    apply_panel_action("act dropitem kopf");
    EXPECT_EQ(state(), before);

    open_shop("P1");
    apply_panel_action("act buy htrank");
    // The line names only the item; the 30 gold taken from 100 come from the shop.
    EXPECT_EQ(P().gold, 70) << "the shop's own price";
    EXPECT_EQ(inv_count(P(), "htrank"), 3);
    close_shop();
    toggle_inv(true);
    apply_panel_action("act hotbarset htrank 2");
    // After the line before, the bar is brot, empty, htrank, empty, empty; exchanging 0 and 4
    // moves brot to the end and leaves slot 0 empty.
    apply_panel_action("act hotbarswap 0 4");
    using Bar = decltype(P().hotbar);
    EXPECT_EQ(P().hotbar, (Bar{"", "", "htrank", "", "brot"}));
}

// A click reaches the game's input (which records it) and acts only when the input applies it.
TEST_F(PanelActions, AClickIsHandedToTheInputAsALine) {
    std::vector<std::string> posted;
    panel_action_sink = [&](const std::string& line) { posted.push_back(line); };
    toggle_inv(true);
    for (const DragIcon& d : inv_screen.icons)
        if (d.key == "htrank") {
            const glm::vec4 b = engine::ui_bounds(d.e);
            engine::inject_mouse_move({(b.x + b.z) * 0.5f, (b.y + b.w) * 0.5f});
            engine::inject_mouse_button(1, true);
            engine::inject_mouse_button(1, false);
        }
    // One press and release gives exactly one line. The check has to stop the test on failure,
    // since posted[0] is read below.
    ASSERT_EQ(posted, std::vector<std::string>{"act hotbar htrank"});
    EXPECT_EQ(P().hotbar[1], "") << "not applied before the input has it";
    apply_panel_action(posted[0]);
    // brot holds slot 0, so index 1 is the first free slot when the line is applied.
    EXPECT_EQ(P().hotbar[1], "htrank");
}
