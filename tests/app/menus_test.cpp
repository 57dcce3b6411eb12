/*
 * Drives the menus, the start of a run and the tutorial the way a player would: key names go in
 * through `input`, mouse clicks land on the middle of a widget, and time passes through `update`,
 * `update_loading` or the tween clock. The tests then read the global screen, run and log objects
 * to see what is open and where the player is. Those globals outlive a test, so the fixture resets
 * most of them around it, while tests that touch the online session restore that themselves.
 * Whether the tutorial flag exists in the temporary working folder decides if a single-player
 * start lands in the training room or on level 1.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame.h"
#include "app/online_wiring.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "base/files.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/monsters.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "net/session.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/bestiary.h"
#include "ui/controls_page.h"
#include "core/furniture.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/pause_menu.h"
#include "ui/settings_menu.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

struct InGame : ::testing::Test {
    TempCwd cwd;
    void SetUp() override {
        fresh_screens();
        // These objects are global, so an open page, a chosen tab or a changed setting from one
        // test would otherwise carry over into the next.
        SETTINGS = Settings{};
        pause_screen = PauseScreen{};
        settings_screen = SettingsScreen{};
        bestiary = Bestiary{};
        reset_run();
    }
    void TearDown() override {
        engine::tweens_reset();
        engine::ui_reset();
        // The `mv::` is needed: inside a fixture a plain `Run` finds gtest's own member function
        // `testing::Test::Run`. This also drops the run's online flags, but not the separate
        // `online` session.
        run = mv::Run{};
        bestiary = Bestiary{};
    }
    // Writes the tutorial flag first; in a fresh folder without it, `start_game` would open the
    // training room instead of level 1.
    static void start_on_level_1() {
        write_file_atomic(TUT_FLAG, "ok");
        start_game("krieger");
    }
    // Takes the bounds as two corners and clicks halfway between them: (10, 20, 50, 40) gives (30,
    // 30). The hit test must return this very widget, so a covered or missing button fails here.
    // ASSERT leaves only this helper; the calling test goes on.
    static void click(engine::Ui b) {
        glm::vec4 r = engine::ui_bounds(b);
        glm::vec2 at{(r.x + r.z) / 2, (r.y + r.w) / 2};
        ASSERT_EQ(engine::ui_hit(at), b);
        engine::ui_mouse_down(at, 1);
        engine::ui_mouse_up(at, 1);
    }
    // Gives the first button whose whole text matches, without asking whether it is visible, or an
    // empty handle, which `click` then reports as a failure.
    static engine::Ui button(const std::vector<engine::Ui>& in, const std::string& text) {
        for (engine::Ui u : in)
            if (engine::ui_kind(u) == engine::UiKind::button && engine::ui_text(u) == text) return u;
        return {};
    }
    static bool logged(const std::string& s) {
        for (const auto& [text, tag] : msglog.LOG)
            if (text == s) return true;
        return false;
    }
    // Advances the tweens alone, not the world: 10 steps of 0.05 make half a second.
    static void step_timers(int twentieths) {
        for (int i = 0; i < twentieths; ++i) engine::tweens_step(0.05f);
    }
};

}  // namespace

TEST_F(InGame, PauseFreezesTheWorldInSinglePlayAndEscapeLeadsBack) {
    start_on_level_1();
    input("escape");
    EXPECT_TRUE(in_state(State::paused));
    EXPECT_TRUE(pause_open());
    double t0 = run.level_time;
    // Half a second of frames in all; the exact comparison below allows no drift while paused.
    for (int i = 0; i < 5; ++i) update(0.1);
    EXPECT_EQ(run.level_time, t0);

    // Settings from the pause: the HUD goes; Escape brings back the pause with the HUD, then play.
    open_settings(SettingsReturn::pause);
    EXPECT_FALSE(pause_open());
    EXPECT_FALSE(hud_visible());
    input("escape");
    EXPECT_FALSE(settings_open());
    EXPECT_TRUE(pause_open());
    EXPECT_TRUE(hud_visible());
    input("escape");
    EXPECT_TRUE(in_state(State::play));
    EXPECT_FALSE(pause_open());
    update(0.1);
    EXPECT_GT(run.level_time, t0);  // and the world runs again
}

// The room's host is the player in slot 0 of a running online room, a guest like its partner.
TEST_F(InGame, HostButtonsShowOnlyForTheHostOfAnOnlineRoom) {
    start_on_level_1();
    struct Case {
        bool active;
        int slot;
        bool shown;
    };
    // The first row has the host's slot but no active session, the second an active session in the
    // partner's slot, so neither condition is enough alone.
    for (Case c : {Case{false, 0, false}, Case{true, 1, false}, Case{true, 0, true}}) {
        online.active = c.active;
        online.slot = c.slot;
        run.online = run.guest = c.active;
        open_pause();
        for (engine::Ui b : pause_screen.pause_host_btns) EXPECT_EQ(engine::ui_visible(b), c.shown);
        resume_game();
    }
    // TearDown does not reset `online`, so it has to be cleared here.
    online = OnlineSession{};
    run.online = run.guest = false;
}

// `start` leads through the loading screen into the run: the chosen class, the shared seed, no
// training room, and this end stays the guest across the run's own reset.
TEST_F(InGame, AnOnlineStartLaunchesTheRunAsAGuest) {
    install_online_hooks();
    online = OnlineSession{};
    online.cls = "magier";
    online.peer = "Bodo";
    run.online = run.guest = true;
    run.online_seed = 77;
    online_hooks.launch_run();
    // The hook leads into the loading screen first; one step of two seconds carries it through to
    // the started run.
    update_loading(2.0);
    EXPECT_EQ(P().clskey, "magier");
    EXPECT_EQ(run.seed, 77u);
    EXPECT_TRUE(run.online && run.guest);
    // No tutorial flag was written in this test, so it is the online run that keeps the training
    // room away.
    EXPECT_FALSE(tutorial_active());
    EXPECT_TRUE(logged("Online-Runde gestartet \u2014 mit Bodo!"));
    online = OnlineSession{};
    online_hooks = OnlineHooks{};
}

// A run that ends under an open menu takes the menu with it.
TEST_F(InGame, EndOfTheRunClosesThePauseAndTheSettings) {
    start_on_level_1();
    open_pause();
    game_over("Gift");
    EXPECT_FALSE(pause_open());
    start_on_level_1();
    open_pause();
    open_settings(SettingsReturn::pause);
    game_over("Hunger");
    EXPECT_FALSE(settings_open());
    EXPECT_FALSE(pause_open());
}

TEST_F(InGame, TitleOpensTheSettingsAndTheBestiaryAndTheyLeadBack) {
    show_title();
    click(button(screens.screen_texts, "EINSTELLUNGEN"));
    EXPECT_TRUE(settings_open());
    EXPECT_FALSE(title_showing());
    click(button(settings_screen.settings_widgets, "ZUR\u00dcCK"));
    EXPECT_FALSE(settings_open());
    EXPECT_TRUE(title_showing());

    click(button(screens.screen_texts, "HANDBUCH  (Bestiarium)"));
    EXPECT_TRUE(bestiary.open);
    click(button(bestiary.widgets, "\u203a"));
    EXPECT_EQ(bestiary.idx, 1);
    click(button(bestiary.widgets, "\u2039"));
    click(button(bestiary.widgets, "\u2039"));
    // From page 1 the first step back reaches 0 and the second wraps round to the last index, 16.
    EXPECT_EQ(bestiary.idx, 16);
    click(button(bestiary.widgets, "Zur\u00fcck zum Men\u00fc"));
    EXPECT_FALSE(bestiary.open);
    EXPECT_TRUE(title_showing());
}

// The controls page opens from the title, the pause menu and the settings' Steuerung tab, and its
// back button (or Escape) returns to exactly where it was opened.
TEST_F(InGame, TheControlsPageOpensFromEveryMenuAndLeadsBackThere) {
    // Searches everything the overlay draws, not one screen's list, and so must also check
    // visibility: a hidden screen may hold a button with the same text.
    auto shown = [](const std::string& text) -> engine::Ui {
        for (engine::Ui u : engine::ui_draw_order())
            if (engine::ui_kind(u) == engine::UiKind::button && engine::ui_text(u) == text && engine::ui_visible(u)) return u;
        return {};
    };
    show_title();
    click(shown("STEUERUNG"));
    EXPECT_TRUE(controls_open());
    EXPECT_FALSE(title_showing());
    click(shown("\u2039 Zur\u00fcck"));
    EXPECT_FALSE(controls_open());
    EXPECT_TRUE(title_showing());

    start_on_level_1();
    input("escape");
    click(shown("STEUERUNG"));
    EXPECT_TRUE(controls_open());
    EXPECT_FALSE(pause_open());
    input("escape");
    EXPECT_FALSE(controls_open());
    EXPECT_TRUE(pause_open());
    EXPECT_TRUE(in_state(State::paused));

    open_settings(SettingsReturn::pause);
    _set_settings_tab(2);
    click(button(settings_screen.settings_widgets, "Alle Tasten \u2026"));
    EXPECT_TRUE(controls_open());
    EXPECT_FALSE(settings_open());
    click(shown("\u2039 Zur\u00fcck"));
    EXPECT_TRUE(settings_open());
    // The tab was set to 2 before leaving, so coming back must not fall back to the first one.
    EXPECT_EQ(settings_screen.settings_tab, 2);
    EXPECT_FALSE(controls_open());
}

// Each instruction waits for its own action: doing a later one first changes nothing.
TEST_F(InGame, TutorialStepsAdvanceOnlyOnTheirOwnAction) {
    start_game("krieger");
    ASSERT_TRUE(tutorial_active());
    EXPECT_EQ(level.GW, 25);
    EXPECT_EQ(level.GH, 7);
    // The middle of tile 3: with tiles 4 units wide, 3.5 × 4 = 14.
    EXPECT_EQ(P().x, (3 + 0.5) * TILE);
    EXPECT_TRUE(logged("\u2014 TUTORIAL \u2014 (ESC \u00fcberspringt)"));
    EXPECT_EQ(tutorial_text(), TUT_STEPS[0] + TUT_HINT);
    Monster* dummy = find_monster(tutorial.tut_data.dummy);
    ASSERT_NE(dummy, nullptr);

    Player& p = P();
    // Ordered like the instructions: entry i must complete step i and no other. The potion added
    // by the third entry is what the fourth puts on the hotbar and the fifth takes away.
    std::function<void()> actions[] = {
        [&] { p.x += 4.0; },
        [&] { dummy->hp -= 5; },
        [&] { p.inv.push_back({"htrank", 1}); },
        [&] { p.hotbar[2] = "htrank"; },
        [&] { inv_take(p, "htrank"); },
        [&] { p1.p_y = 0.5; },
    };
    p1.p_y = 0.5;  // a jump now is not yet the jump asked for
    update_tutorial();
    EXPECT_EQ(tutorial.tut_step, 0);
    // Back on the ground, or the jump step would count as done the moment it is reached, before
    // its own action.
    p1.p_y = 0.0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // An update before the action shows that the step does not advance by itself.
        update_tutorial();
        EXPECT_EQ(tutorial.tut_step, i);
        actions[i]();
        update_tutorial();
        EXPECT_EQ(tutorial.tut_step, i + 1);
        EXPECT_EQ(tutorial_text(), TUT_STEPS[static_cast<size_t>(i + 1)] + TUT_HINT);
    }
    update_tutorial();  // the last instruction stays until the ladder
    EXPECT_EQ(tutorial.tut_step, 6);
    EXPECT_TRUE(tutorial_active());
    EXPECT_FALSE(file_exists(TUT_FLAG));
}

TEST_F(InGame, TutorialEndsBySkippingOrAtTheLadderAndIsNotShownAgain) {
    start_game("krieger");
    ASSERT_TRUE(tutorial_active());
    input("escape");
    EXPECT_FALSE(tutorial_active());
    EXPECT_EQ(tutorial_text(), "");
    EXPECT_TRUE(file_exists(TUT_FLAG));
    EXPECT_TRUE(logged("Tutorial \u00fcbersprungen."));
    EXPECT_TRUE(in_state(State::play));
    EXPECT_EQ(run.depth, 1);
    // The training room is 25 tiles wide, so any other width shows that a real level has been
    // built.
    EXPECT_NE(level.GW, 25);

    start_game("krieger");  // the flag keeps it away from now on
    EXPECT_FALSE(tutorial_active());

    std::filesystem::remove(TUT_FLAG);
    start_game("magier");
    ASSERT_TRUE(tutorial_active());
    descend();
    // Half a second of tweens lets the descent's fade finish; the ladder out of the tutorial leads
    // to level 1, not 2.
    step_timers(10);
    EXPECT_FALSE(tutorial_active());
    EXPECT_TRUE(in_state(State::play));
    EXPECT_EQ(run.depth, 1);
    EXPECT_NE(level.GW, 25);
    EXPECT_TRUE(logged("Tutorial abgeschlossen \u2014 hinab in die Gruft!"));
    EXPECT_TRUE(file_exists(TUT_FLAG));
}

TEST_F(InGame, OnlineRunsAndAnUnwritableFolder) {
    run.online = true;
    start_game("krieger");
    EXPECT_FALSE(tutorial_active());
    // Back to single play with still no flag on disk, so the next start does open the tutorial.
    run.online = false;

    start_game("krieger");
    ASSERT_TRUE(tutorial_active());
    std::filesystem::remove_all(cwd.dir);  // the data folder is gone: the flag cannot be written
    finish_tutorial("Tutorial \u00fcbersprungen.");
    EXPECT_FALSE(tutorial_active());
    EXPECT_TRUE(in_state(State::play));
    EXPECT_NE(level.GW, 25);
    EXPECT_FALSE(file_exists(TUT_FLAG));
}

TEST_F(InGame, TheEKeyReachesTheTraderAndAPrisonerAndTheirPanelsTakeItsKeys) {
    start_on_level_1();
    creatures.companions.clear();
    furniture.trader = Trader{P().x + 1.0, P().z};
    input("e");
    update(0.02);
    ASSERT_TRUE(shop_open_for("P1"));
    const double t = run.level_time;
    update(0.1);
    EXPECT_EQ(run.level_time, t) << "the world stands still in single play";
    input("1");  // no answers in a shop
    EXPECT_TRUE(shop_open_for("P1"));
    input("tab");
    EXPECT_FALSE(shop_open_for("P1"));
    // Tab closes the shop and is used up by that; it must not open the inventory as well.
    EXPECT_FALSE(inventory_open());

    // The prisoner is about to stand on the same spot, so the trader has to go for E to reach him.
    furniture.trader.reset();
    Monster* m = spawn_monster("mensch", P().x + 1.0, P().z);
    // Not yet joined makes him a prisoner to talk to rather than a companion.
    m->joined = false;
    update(0.02);
    EXPECT_EQ(hud.prompt, "[E]  Mit dem Gefangenen reden");
    input("e");
    update(0.02);
    ASSERT_TRUE(dialog_open_for("P1"));
    input("1");  // no gate: he joins at once
    EXPECT_TRUE(m->joined);
    EXPECT_FALSE(dialog_open_for("P1"));
}
