/*
 * Works the menus as a player would, with injected mouse and text input, and reads the result from
 * the interface elements and the global game state. Menus rebuilds the screens for each test, and
 * UpdateOffer adds a prepared update record on top. Clicks take effect at once, while the loading
 * bar and a newly found update need update() or update_loading() to move on. Several tests change
 * globals that outlive them and put those back at the end.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/frame.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "coop/p2.h"
#include "coop/p2_ui.h"
#include "core/game.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "engine/app.h"
#include "engine/input.h"
#include "core/log.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "net/session.h"
#include "ui/hud.h"
#include "ui/pause_menu.h"
#include "update/update_check.h"

using namespace mv;

namespace {

struct Menus : ::testing::Test {
    // The old elements go first, then the records that hold handles to them, and build_screens
    // comes last so that it fills clean records.
    void SetUp() override {
        engine::ui_reset();
        engine::input_reset();
        screens = Screens{};
        game = Game{};
        reset_run();
        build_screens();
    }
    void TearDown() override { engine::ui_reset(); }
    // The on-screen button whose label is `label`.
    engine::Ui find_button(const std::string& label) {
        // Matches the start of the label, so "Schurke" finds a class card whose text runs on over
        // several lines. The first hit in draw order wins, and without one the handle is empty,
        // which click() reports as a failure.
        for (engine::Ui u : engine::ui_draw_order())
            if (engine::ui_kind(u) == engine::UiKind::button && engine::ui_text(u).rfind(label, 0) == 0) return u;
        return {};
    }
    // The pointer has to be on the button before the press. A failed assertion in here leaves this
    // helper only; the calling test goes on.
    void click(engine::Ui b) {
        ASSERT_TRUE(b);
        glm::vec2 p = engine::ui_pos(b);
        engine::inject_mouse_move(p);
        engine::inject_mouse_button(1, true);
        engine::inject_mouse_button(1, false);
    }
};

}  // namespace

TEST_F(Menus, LoadingBarGrowsFromTheLeftAndCallsItsFunctionOnce) {
    int calls = 0;
    show_loading([&] { ++calls; });
    // Times are counted from the start, widths grow to 0.5 at 1.6 s: 0.4 s is a quarter of the
    // way, so 0.125. update_loading takes the time since the last call, hence the difference in
    // the loop.
    struct Step {
        double t;
        float width;
    } steps[] = {{0.4, 0.125f}, {0.8, 0.25f}, {1.2, 0.375f}, {1.6, 0.5f}};
    double t = 0;
    for (const Step& s : steps) {
        update_loading(s.t - t);
        t = s.t;
        EXPECT_NEAR(engine::ui_size(screens.load_bar).x, s.width, 1e-5) << s.t;
        // The position is the bar's centre, so it must shift by half the width to hold the left
        // edge at -0.25. At width 0.125 the centre is -0.1875.
        EXPECT_NEAR(engine::ui_pos(screens.load_bar).x, -0.25f + s.width / 2, 1e-5) << s.t;
        EXPECT_EQ(calls, s.t >= 1.6 ? 1 : 0) << s.t;
    }
    // The bar is already full, so more time must neither repeat the call nor bring the loading
    // screen back.
    update_loading(1.0);
    update_loading(1.0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(engine::ui_visible(screens.load_root));
}

TEST_F(Menus, ClassCardLabelListsTheClass) {
    EXPECT_EQ(class_card_label("krieger"),
              "Krieger\n\nGeboren f\u00fcr die Schlacht.\nViel Leben, harte Hiebe,\naber kaum Mana.\n\n"
              "LP 60  MP 12\nTempo 5.4  Bonus +3\nSchwert, 20 Gold");
    // Takes what follows the last line break, the line with weapon and gold.
    EXPECT_EQ(class_card_label("magier").substr(class_card_label("magier").rfind('\n') + 1), "Kampfstab, 25 Gold");
}

TEST_F(Menus, ClicksLeadFromTheTitleIntoARun) {
    show_title();
    EXPECT_TRUE(title_showing());
    click(find_button("EINZELSPIELER"));
    EXPECT_FALSE(title_showing());
    engine::Ui card = find_button("Schurke");
    click(card);
    EXPECT_TRUE(screens.loading);
    // The run starts once the loading bar is full, after 1.6 s. 120 frames are 2 s, so the loop
    // has room to spare yet ends if the run never starts.
    for (int i = 0; i < 120 && in_state(State::menu); ++i) update(1.0 / 60.0);
    ASSERT_TRUE(in_state(State::play));
    EXPECT_EQ(P().clskey, "schurke");
    EXPECT_EQ(run.depth, 1);
    EXPECT_GT(level.GW, 0);
}

// "BEENDEN" sits in the row under "EINSTELLUNGEN" in the same style, and a click ends the frame
// loop the way closing the window does.
TEST_F(Menus, QuitButtonUnderTheSettingsEndsTheProgram) {
    show_title();
    engine::Ui settings = find_button("EINSTELLUNGEN"), quit = find_button("BEENDEN");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(quit);
    // y grows upwards, so the lower row has the smaller value.
    EXPECT_LT(engine::ui_pos(quit).y, engine::ui_pos(settings).y);
    EXPECT_EQ(engine::ui_pos(quit).x, engine::ui_pos(settings).x);
    EXPECT_EQ(engine::ui_size(quit), engine::ui_size(settings));
    EXPECT_EQ(engine::ui_color(quit), engine::ui_color(settings));
    // Nothing else on the title sits over the new row.
    const glm::vec4 b = engine::ui_bounds(quit);
    for (engine::Ui u : screens.screen_texts) {
        if (u == quit || engine::ui_kind(u) != engine::UiKind::text) continue;
        const glm::vec4 t = engine::ui_bounds(u);
        // Bounds are left, bottom, right, top. Two boxes overlap when each begins before the other
        // ends on both axes; boxes that merely touch do not count.
        EXPECT_FALSE(t.x < b.z && b.x < t.z && t.y < b.w && b.y < t.w) << engine::ui_text(u);
    }
    EXPECT_FALSE(engine::app_quitting());
    click(quit);
    EXPECT_TRUE(engine::app_quitting());
}

// A co-op run left for the title takes its split screen along: one view, no divider, no second
// HUD over the menus that follow.
TEST_F(Menus, LeavingACoopRunEndsTheSplitScreen) {
    start_game("krieger", 7, false);
    ASSERT_TRUE(enable_coop("magier"));
    update(1.0 / 60.0);
    // Both halves of the split screen must exist first, or the checks after leaving would pass
    // without proving anything.
    ASSERT_TRUE(engine::render.cams[1].active);
    ASSERT_TRUE(engine::ui_alive(p2_ui.hud.root));
    leave_to_title();
    EXPECT_TRUE(title_showing());
    EXPECT_FALSE(engine::render.cams[1].active);
    // The first view covers the whole window again.
    EXPECT_EQ(engine::render.cams[0].region, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FALSE(engine::ui_alive(p2_ui.hud.root));
}

TEST_F(Menus, EndScreenLeadsBackToTheTitle) {
    show_screen("DU BIST GESTORBEN", "#ff6a5a", true);
    click(find_button("NOCH EINMAL"));
    EXPECT_TRUE(title_showing());
    EXPECT_TRUE(in_state(State::menu));
}

TEST_F(Menus, AResizedWindowPutsTheVersionLabelAndTheLogBackInTheirCorners) {
    // The resize also moves the message log, so HUD and log have to be built for this test.
    build_hud();
    build_message_log();
    show_title();
    const glm::vec2 version_at = engine::ui_pos(screens.version_e);
    on_window_resized();  // the start shape again: nothing moves
    EXPECT_EQ(engine::ui_pos(screens.version_e), version_at);
    engine::ui_set_aspect(1.25f);  // 1000 x 800
    on_window_resized();
    // The origin is the middle and the width equals the aspect, so the right edge at 1.25 lies at
    // 0.625. The label keeps a fixed 0.02 from it, while the log's margin below scales with the
    // aspect.
    EXPECT_FLOAT_EQ(engine::ui_pos(screens.version_e).x, 0.625f - 0.02f);
    EXPECT_FLOAT_EQ(engine::ui_pos(msglog.log_e).x, 0.625f - 0.03f * (1.25f / HUD_AR));  // the HUD shrinks with the width
    EXPECT_FLOAT_EQ(engine::ui_size(screens.bg).x, 1.25f + 0.2f);
    // The aspect belongs to the engine, so 1.25 must not be left behind for the next test.
    engine::ui_set_aspect(1.6f);
    on_window_resized();
}

namespace {

// The game's update record as a release build on Windows that has not checked yet; the service
// address refuses every connection, so nothing leaves the machine.
struct UpdateOffer : Menus {
    void SetUp() override {
        Menus::SetUp();
        UpdateConfig cfg;
        cfg.packaged = true;
        // Lower than the 130 that the tests report as latest, so there is something to offer.
        cfg.build = 127;
        cfg.base_url = "https://127.0.0.1:1";
        cfg.key = PublicKey{};
        cfg.platform.os = Os::windows;
        cfg.platform.temp_root = ::testing::TempDir();
        configure_update(upd, cfg);
        upd.kicked = true;  // the check is driven by hand below
    }
    // upd is global and outlives the fixture, so the prepared configuration is replaced before the
    // screens go.
    void TearDown() override {
        configure_update(upd, UpdateConfig{});
        Menus::TearDown();
    }
    // Needs the exact text and skips buttons, unlike find_button, so the status line and the offer
    // cannot be confused.
    bool has_text(const std::string& s) {
        for (engine::Ui u : engine::ui_draw_order())
            if (engine::ui_kind(u) == engine::UiKind::text && engine::ui_text(u) == s) return true;
        return false;
    }
};

// The build number is part of the label, so the tests must set upd.latest to 130 for it to match.
const char* const OFFER = "\u2b06 UPDATE VERF\u00dcGBAR (Build 130) \u2014 jetzt aktualisieren";

}  // namespace

TEST_F(UpdateOffer, AppearsOnTheTitleWithoutUserActionAndWaitsElsewhere) {
    show_title();
    EXPECT_FALSE(find_button("\u2b06"));
    // Plays the part of a finished check. The title is already showing, so it takes a frame of
    // update() for the button to appear.
    upd.latest = 130;
    upd.checked = true;
    update(1.0 / 60.0);
    engine::Ui b = find_button(OFFER);
    ASSERT_TRUE(b);
    EXPECT_EQ(engine::ui_text(b), OFFER);

    // Found while another menu screen shows: that screen stays, the next title has the button.
    configure_update(upd, upd.cfg);
    // Configuring again starts the record over, so the automatic check has to be held back once
    // more.
    upd.kicked = true;
    show_class_select();
    upd.latest = 130;
    upd.checked = true;
    update(1.0 / 60.0);
    EXPECT_TRUE(find_button("Schurke"));
    EXPECT_FALSE(find_button(OFFER));
    show_title();
    EXPECT_TRUE(find_button(OFFER));
}

TEST_F(UpdateOffer, PressingShowsTheStatusAndAFailureBringsTheOfferBack) {
    upd.latest = 130;
    upd.checked = true;
    show_title();
    click(find_button(OFFER));
    EXPECT_FALSE(find_button(OFFER));
    EXPECT_TRUE(has_text("\u2b06 Lade Update \u2026"));
    // The update runs in the background, so the test polls for at most about 10 s (5000 times 2
    // ms). The assertion below turns a timeout into a failure instead of a hang.
    for (int i = 0; i < 5000 && upd.busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(upd.busy.load());
    // The title takes note of the ended attempt in update(), so the offer returns with this frame.
    update(1.0 / 60.0);
    EXPECT_TRUE(find_button(OFFER));
    EXPECT_EQ(update_msg().rfind("Update-Fehler: Signatur fehlt", 0), 0u) << update_msg();
}

TEST_F(Menus, TheOnlineButtonOpensTheLoginAndItsBackButtonTheTitle) {
    online = OnlineSession{};
    online.urls = {"ws://127.0.0.1:1"};  // nothing listens: the screen must work all the same
    // The folder does not exist, so no stored login can be read from it.
    online.login_path = "no-such-folder/.morvath_login.json";
    show_title();
    click(find_button("KOOP ONLINE"));
    EXPECT_EQ(online.phase, "auth");
    EXPECT_FALSE(title_showing());
    ASSERT_TRUE(find_button("ANMELDEN"));
    // The fields take what is typed once clicked; the password shows as stars.
    click(online.nickfield);
    engine::inject_text("Anka");
    click(online.pwfield);
    engine::inject_text("geheim1");
    EXPECT_EQ(engine::ui_text(online.nickfield), "Anka");
    // Seven characters give seven stars; the display differs from the text the field holds.
    EXPECT_EQ(engine::ui_field_display(online.pwfield), "*******");
    click(find_button("\u2039 Zur\u00fcck"));
    // Going back must also drop the client, not just change the screen.
    EXPECT_EQ(online.phase, "off");
    EXPECT_FALSE(online.client);
    EXPECT_TRUE(title_showing());
    EXPECT_FALSE(find_button("ANMELDEN"));
    // The session is global; a fresh one keeps these addresses and the login path out of later
    // tests.
    online = OnlineSession{};
}
