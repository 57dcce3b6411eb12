/*
 * Tests local co-op from the pad up to the split picture. The pad tests plug a virtual joystick,
 * while others fill PAD by hand and step update_second_player, update_menu or the whole frame.
 * They follow a second player through joining, walking, changing level and upkeep, and the wizard
 * that sets up a run for two. The shared state is the seats, the two cameras and PAD, and the last
 * test draws real pictures to check which body each camera shows.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <vector>

#include "app/coop_wizard.h"
#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "base/files.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/app.h"
#include "engine/gamepad.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_cwd.h"
#include "ui/hud.h"
#include "ui/tutorial.h"

using namespace mv;

#include "tests/coop/coop_fixture.h"

TEST_F(VirtualPad, UnpluggingReturnsThePadToRestAndPluggingInTakesItUpAgain) {
    SDL_Joystick* j = plug();
    poll();
    ASSERT_TRUE(PAD.ok);
    SDL_JoystickSetVirtualButton(j, PAD_BTN.viereck, 1);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);  // left stick fully up
    SDL_JoystickSetVirtualAxis(j, 2, 16384);
    SDL_JoystickSetVirtualAxis(j, 4, 32767);   // L2 in: the shield would stay up
    SDL_JoystickSetVirtualAxis(j, 5, 32767);
    poll();
    // held lists the buttons that are down and pressed those that went down in this update, so the
    // first poll after the press shows the button in both.
    EXPECT_EQ(PAD.held, std::set<int>{PAD_BTN.viereck});
    EXPECT_EQ(PAD.pressed, std::set<int>{PAD_BTN.viereck});
    EXPECT_EQ(PAD.ly, -1.0f);
    EXPECT_NEAR(PAD.rx, 0.5f, 1e-4);
    EXPECT_EQ(PAD.l2, 1.0f);
    // Sets the remembered trigger value by hand, so the check below can tell that unplugging
    // resets it too.
    PAD.r2p = PAD.r2;
    // Noted while the pad is connected, because afterwards the id is the only way to ask SDL
    // whether the controller is still open.
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    ASSERT_NE(SDL_GameControllerFromInstanceID(id), nullptr);

    unplug();
    poll();
    EXPECT_FALSE(PAD.ok);
    EXPECT_EQ(PAD.lx, 0.0f);
    EXPECT_EQ(PAD.ly, 0.0f);
    EXPECT_EQ(PAD.rx, 0.0f);
    EXPECT_EQ(PAD.ry, 0.0f);
    // Triggers rest at -1, not 0, since their axis runs from -1 to 1. A 0 would mean half pressed.
    EXPECT_EQ(PAD.l2, -1.0f);
    EXPECT_EQ(PAD.r2, -1.0f);
    EXPECT_EQ(PAD.r2p, -1.0f);
    EXPECT_TRUE(PAD.held.empty());
    EXPECT_TRUE(PAD.pressed.empty());
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr) << "the device is closed";
    poll();
    EXPECT_FALSE(PAD.ok) << "and stays at rest";

    j = plug();
    // Set before the first poll, so a single update must both take the new pad up and read its
    // stick.
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    poll();
    EXPECT_TRUE(PAD.ok);
    EXPECT_EQ(PAD.lx, 1.0f);
}

TEST_F(VirtualPad, CrossJoinsTheSecondPlayerWithTheFirstPlayersClassOnlyOffline) {
    start("schurke");
    SDL_Joystick* j = plug();
    frame();
    EXPECT_TRUE(logged_times("Controller erkannt \u2014 \u2715 dr\u00fccken und SPIELER 2 ist dabei!", 1));
    EXPECT_FALSE(p2_exists()) << "the prompt alone joins nobody";

    run.online = true;  // a guest of an online run: the server knows no third player
    SDL_JoystickSetVirtualButton(j, PAD_BTN.kreuz, 1);
    frame();
    EXPECT_FALSE(p2_exists());
    // The direct call has to refuse too, since joining does not depend on the button alone.
    EXPECT_FALSE(enable_coop("magier"));
    EXPECT_FALSE(p2_exists());

    run.online = false;
    // The button was still down from the online attempt. Joining needs a new press, so it is let
    // go for one frame first.
    SDL_JoystickSetVirtualButton(j, PAD_BTN.kreuz, 0);
    frame();
    SDL_JoystickSetVirtualButton(j, PAD_BTN.kreuz, 1);
    frame();
    ASSERT_TRUE(p2_exists());
    EXPECT_EQ(p2_seat().P->clskey, "schurke");
    EXPECT_TRUE(logged_times("SPIELER 2 ist dabei! (Controller)", 1));
    EXPECT_TRUE(logged_times("Controller erkannt \u2014 \u2715 dr\u00fccken und SPIELER 2 ist dabei!", 1));
    EXPECT_EQ(p2_seat().p_y, 0.0) << "the joining press is not also a jump";
    EXPECT_TRUE(engine::render.cams[1].active);
    // Regions are given by their corners as shares of the window: the first camera has 0 to 0.5
    // across, the second 0.5 to 1.
    EXPECT_EQ(engine::render.cams[0].region, glm::vec4(0.0f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(engine::render.cams[1].region, glm::vec4(0.5f, 0.0f, 1.0f, 1.0f));

    // Unplugged, the second player stays and stands still.
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    frame();
    unplug();
    frame();
    const double x = p2_seat().P->x, z = p2_seat().P->z;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_TRUE(p2_exists());
    EXPECT_EQ(p2_seat().P->x, x);
    EXPECT_EQ(p2_seat().P->z, z);
}

TEST_F(CoopRun, JoiningTakesTheClassAskedForOnceAndStandsBesideTheFirstPlayer) {
    start("krieger");
    EXPECT_TRUE(enable_coop("magier"));
    const Player& p2 = *p2_seat().P;
    EXPECT_EQ(p2.clskey, "magier");
    EXPECT_EQ(p2.maxmp, 52);
    EXPECT_EQ(p2.weapons, (std::vector<WeaponInst>{{"stab", 2}}));
    EXPECT_TRUE(p2.pmap.empty()) << "potion identities are the first player's";
    const double yr = glm::radians(p1.yaw);
    // The place is 1.5 units to the side: at yaw 0, which faces +z, the offset is (1.5, 0). If
    // something is in the way there, the second player starts on the first player's spot.
    const double sx = P().x + std::cos(yr) * 1.5, sz = P().z - std::sin(yr) * 1.5;
    if (collides(sx, sz, 0.75)) {
        EXPECT_EQ(p2.x, P().x);
    } else {
        EXPECT_DOUBLE_EQ(p2.x, sx);
        EXPECT_DOUBLE_EQ(p2.z, sz);
    }
    EXPECT_EQ(p2_seat().yaw, p1.yaw);

    // With a second player already in, the call returns false and leaves that player's class
    // alone.
    EXPECT_FALSE(enable_coop("schurke"));
    EXPECT_EQ(p2_seat().P->clskey, "magier");

    reset_run();
    start("krieger");
    EXPECT_TRUE(enable_coop("nichts"));
    EXPECT_EQ(p2_seat().P->clskey, "krieger") << "an unknown class falls back to the first player's";
}

TEST(CoopLens, HalfTheWindowAndAMinimisedWindowNeverDividesByZero) {
    struct Case { int w, h; float aspect; };
    // Half of 1280 over 800 is 0.8, and half of 1600 over 600 is 4/3. Zero or negative sizes fall
    // back to 0.8.
    const Case cases[] = {{1280, 800, 0.8f}, {1920, 1200, 0.8f}, {1600, 600, 4.0f / 3.0f},
                          {1280, 0, 0.8f},   {0, 800, 0.8f},     {-4, -4, 0.8f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(coop_lens_aspect(c.w, c.h), c.aspect) << c.w << "x" << c.h;
    // The whole window's lens (the bestiary's) keeps the default shape as well.
    EXPECT_FLOAT_EQ(engine::region_aspect({0.0f, 0.0f, 1.0f, 1.0f}, 1280, 0), 1.6f);
    // Left and right edge are both 0.5 here, so the region has no width and must still give a
    // finite aspect.
    EXPECT_TRUE(std::isfinite(engine::region_aspect({0.5f, 0.0f, 0.5f, 1.0f}, 1280, 800)));
}

TEST_F(CoopRun, TheStickWalksTheSecondPlayerThroughTheSharedRule) {
    start("krieger");
    ASSERT_TRUE(enable_coop());
    Seat& s = p2_seat();
    // Starts from the same spot each time and returns the distance covered along z. PAD is rebuilt
    // for each frame, so nothing carries over from one to the next. A negative ly walks forward.
    auto walk = [&](float ly, int frames) {
        s.P->x = level.GW * TILE / 2.0;
        s.P->z = level.GH * TILE / 2.0 - 4.0;
        double z0 = s.P->z;
        for (int i = 0; i < frames; ++i) {
            PAD = Pad{};
            PAD.ok = true;
            PAD.ly = ly;
            update_second_player(1.0 / 60.0);
        }
        return s.P->z - z0;
    };
    // Facing +z in a level opened up to one hall, whatever the generator made.
    s.yaw = 0.0;
    level.grid.assign(level.grid.size(), 1);
    level.blocked_tiles.clear();
    // 36 frames are 0.6 s, and at 5.4 units per second that makes 3.24 units.
    const double full = walk(-1.0f, 36);
    // Must be the last walk, because s.in.fwd below still holds the tilt of the latest frame.
    const double half = walk(-0.5f, 36);
    EXPECT_NEAR(full, 0.6 * 5.4, 1e-9) << "a full tilt walks the class's speed";
    // The rules see the stick as the recording stores it, in steps of 1/127.
    EXPECT_NEAR(s.in.fwd, 0.5, 0.01);
    // Half a tilt is stored as the nearest step of 1/127, which is not exactly 0.5, so the
    // distance is compared with the stored value.
    EXPECT_NEAR(half, full * s.in.fwd, 1e-9) << "half a tilt walks half as fast";
    EXPECT_GT(s.walk_cycle, 0.0);

    // Looking and jumping.
    PAD = Pad{};
    PAD.ok = true;
    PAD.rx = 1.0f;
    PAD.pressed = {PAD_BTN.kreuz};
    const double yaw0 = s.yaw;
    update_second_player(0.1);
    // A full tilt turns 150 degrees per second times the sensitivity, so 0.1 s gives 15.
    EXPECT_NEAR(s.yaw - yaw0, 15.0 * SETTINGS.sens, 1e-9);
    PAD = Pad{};
    double top = 0.0;
    // Runs until the player lands, at most 1.5 s. The first two frames run regardless, so a jump
    // that has barely begun does not end the loop.
    for (int i = 0; i < 90 && (s.p_y > 0.0 || i < 2); ++i) {
        update_second_player(1.0 / 60.0);
        top = std::max(top, s.p_y);
    }
    EXPECT_GT(top, 0.05);
    EXPECT_EQ(s.p_y, 0.0) << "lands back at exactly 0";
}

TEST_F(CoopRun, BothPlayersGoDownTheLadderTogether) {
    start("krieger");
    ASSERT_TRUE(enable_coop("schurke"));
    // Descends as the ladder would, with the depth raised first and the level then built for it.
    run.depth += 1;
    start_level();
    EXPECT_EQ(run.depth, 2);
    EXPECT_EQ(P().x, level.entrance.x);
    EXPECT_EQ(p2_seat().P->x, level.entrance.x);
    EXPECT_EQ(p2_seat().P->z, level.entrance.z);
    EXPECT_TRUE(p2_active());
    // The bodies died with the old level and come back with the next frame.
    update(1.0 / 60.0);
    EXPECT_TRUE(engine::alive(coop.p1_body.m.root));
    EXPECT_TRUE(engine::alive(coop.p2_body.m.root));
    // The mask has one bit per camera: 1 hides a body from the first player's camera, 2 from the
    // second's.
    EXPECT_EQ(engine::hide_mask(coop.p1_body.m.root), 1) << "the first player never sees its own body";
    EXPECT_EQ(engine::hide_mask(coop.p2_body.m.root), 2);

    // A new run starts alone with the whole window.
    reset_run();
    EXPECT_FALSE(p2_exists());
    EXPECT_FALSE(engine::render.cams[1].active);
    EXPECT_EQ(engine::render.cams[0].region, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
}

TEST_F(CoopRun, TheWizardFromTheTitleToARunWithTwoSeats) {
    show_title();
    click(find(screens.screen_texts, "KOOP LOKAL"));
    ASSERT_TRUE(mp_wiz.active);
    EXPECT_EQ(mp_wiz.step, 0);
    update_menu(1.0 / 60.0);
    // find returns an empty handle when no text fits, so an index of zero means the line is not on
    // the screen.
    EXPECT_TRUE(find(screens.screen_texts, "\u2026  warte auf Controller").index);
    // The pairing line names the desktop the game runs on, never another one's settings.
    EXPECT_TRUE(find(screens.screen_texts, "1) Halte am PS-Controller PS-Knopf + Share, bis er blinkt.\n2) Linux: ").index);
    EXPECT_FALSE(find(screens.screen_texts, "WEITER").index);

    PAD.ok = true;  // the pad arrives: the wizard moves on by itself
    update_menu(1.0 / 60.0);
    EXPECT_EQ(mp_wiz.step, 1);
    click(find(screens.class_buttons, "Schurke"));
    EXPECT_EQ(mp_wiz.p1, "schurke");
    EXPECT_EQ(mp_wiz.step, 2);

    struct Press { int button; const char* p2; };
    // The row is krieger, schurke, magier and does not wrap: left on the first and right on the
    // last change nothing.
    const Press presses[] = {{PAD_BTN.dpl, "krieger"}, {PAD_BTN.dpr, "schurke"}, {PAD_BTN.dpr, "magier"},
                             {PAD_BTN.dpr, "magier"}, {PAD_BTN.dpl, "schurke"}, {PAD_BTN.dpr, "magier"}};
    for (const Press& p : presses) {
        PAD.pressed = {p.button};
        update_menu(1.0 / 60.0);
        EXPECT_EQ(mp_wiz.p2, p.p2);
    }
    PAD.pressed = {PAD_BTN.kreuz};
    update_menu(1.0 / 60.0);
    EXPECT_FALSE(mp_wiz.active);
    // Cleared so that the press that confirmed the wizard is not seen again once the run begins.
    PAD.pressed.clear();
    // Loading is spread over many calls. The limit of 200 makes a load that never ends fail at the
    // next check instead of hanging the test.
    for (int i = 0; i < 200 && screens.loading; ++i) update_loading(0.05);
    ASSERT_TRUE(run_exists());
    EXPECT_EQ(P().clskey, "schurke");
    ASSERT_TRUE(p2_exists());
    EXPECT_EQ(p2_seat().P->clskey, "magier");
    EXPECT_TRUE(engine::render.cams[1].active);
}

TEST_F(CoopRun, CancellingTheWizardLeavesNothingBehind) {
    PAD.ok = true;
    show_mp_setup();
    update_menu(1.0 / 60.0);
    EXPECT_EQ(mp_wiz.step, 1) << "a pad already there skips the first step";
    mp_pick_p1("magier");
    // No menu update follows before the click, so the connected pad does not move the wizard on
    // again from step 0.
    mp_wiz_goto(0);
    click(find(screens.screen_texts, "\u2039 Abbrechen"));
    EXPECT_TRUE(title_showing());
    EXPECT_FALSE(mp_wiz.active);
    PAD.ok = false;
    // Opening it again has to forget the magier picked before and start from krieger for both.
    show_mp_setup();
    EXPECT_EQ(mp_wiz.step, 0);
    EXPECT_EQ(mp_wiz.p1, "krieger");
    EXPECT_EQ(mp_wiz.p2, "krieger");
}

TEST(SecondPlayerUpkeep, KeepsItsBodyAtItsOwnPace) {
    // This test has no fixture to empty the log, and the exact counts at the end would include
    // lines left by others.
    clear_log();
    struct Case {
        const char* what;
        void (*prepare)(Player&);
        double seconds;
        bool sprint;
        int (*measure)(const Player&);
        int p1, p2;
    };
    // hunger_t counts up: from 2.5, 1.5 s bring it to 4, which costs the second player nothing,
    // while sprinting hurries the first player's to the next point. The burn and mana cases start
    // at 50 hunger, below the 60 that heals, so wounds closing cannot blur the result.
    const Case cases[] = {
        {"wounds close above 60 hunger, every 3 s", [](Player& p) { p.hp = 10, p.hunger = 65; }, 3.05, false,
         [](const Player& p) { return p.hp; }, 10, 11},
        {"a burning tick takes 2", [](Player& p) { p.burn_t = 0.9, p.hunger = 50; }, 0.85, false,
         [](const Player& p) { return p.maxhp - p.hp; }, 1, 2},
        {"sprinting does not hurry hunger", [](Player& p) { p.hunger_t = 2.5; }, 1.5, true,
         [](const Player& p) { return 100 - p.hunger; }, 1, 0},
        {"mana: a point every 2 s, not at the class's pace", [](Player& p) { p.mp = 0, p.hunger = 50; }, 3.3, false,
         [](const Player& p) { return p.mp; }, 2, 1},
    };
    for (const Case& c : cases) {
        int got[2];
        for (int seat = 0; seat < 2; ++seat) {
            Player p = new_player("krieger");
            c.prepare(p);
            // Rounding may add a step to this loop without changing a count: 3.05 s is past the
            // tick at 3 s and far from the one at 6.
            for (double t = 0; t < c.seconds; t += 1.0 / 60.0) upkeep(p, 1.0 / 60.0, c.sprint, UPKEEP_RULES[seat]);
            got[seat] = c.measure(p);
        }
        EXPECT_EQ(got[0], c.p1) << c.what;
        EXPECT_EQ(got[1], c.p2) << c.what;
    }
    Player p = new_player("krieger");
    p.hunger = 26;
    // The timer is so close to its end that one step of 0.01 s takes the next point and brings the
    // warning, in the second player's wording.
    p.hunger_t = 5.0;
    upkeep(p, 0.01, false, UPKEEP_RULES[1]);
    EXPECT_TRUE(logged_times("Spieler 2 hat Hunger!", 1));
    EXPECT_TRUE(logged_times("Dein Magen knurrt laut. Iss etwas!", 0));
}

// Each half shows the partner's body and never its own: the second player's blue tunic is seen
// from the left half and the first player's red one from the right, and neither looking down at
// its own feet sees its own.
TEST_F(CoopRun, EachHalfShowsThePartnersBodyAndNotItsOwn) {
    engine::AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    // Must come before the rig and the HUD are built. Where no window can be opened the test is
    // skipped, since it has to draw.
    if (!engine::app_init(cfg)) GTEST_SKIP() << "no window (tests that draw need SDL_VIDEODRIVER=offscreen)";
    build_player_rig();
    build_hud();
    start("schurke");
    ASSERT_TRUE(enable_coop("krieger"));
    Seat& s2 = p2_seat();
    bool placed = false;
    // Tries a circle of 3.5 units in steps of 15 degrees for a spot that is free and in plain
    // view. Yaw is measured from +z, so sine gives x and cosine z, and the second player turns by
    // 180 degrees to look back.
    for (int deg = 0; deg < 360 && !placed; deg += 15) {
        const double yr = glm::radians(static_cast<double>(deg));
        const double x = P().x + std::sin(yr) * 3.5, z = P().z + std::cos(yr) * 3.5;
        if (collides(x, z, 0.8) || !has_los(P().x, P().z, x, z)) continue;
        s2.P->x = x;
        s2.P->z = z;
        p1.yaw = deg;
        s2.yaw = deg + 180.0;
        placed = true;
    }
    ASSERT_TRUE(placed);
    auto picture = [](const char* name) {
        // One frame carries the new yaw and pitch over to the cameras and bodies before the
        // picture is taken; the HUD is then hidden so that its colours are not counted.
        update(1.0 / 60.0);
        set_hud_visible(false);
        const std::string path = (std::filesystem::current_path() / name).string();
        EXPECT_TRUE(engine::draw_and_save(path));
        return load_png(path);
    };
    const Image facing = picture("facing.png");
    // Back to back, each looking down at where its own body stands.
    p1.yaw += 180.0;
    s2.yaw += 180.0;
    p1.pitch = s2.pitch = 70.0;
    const Image down = picture("down.png");
    // Both pictures are already in memory, so the window is closed before the checks, where a
    // failed ASSERT would leave the test early.
    engine::app_shutdown();
    ASSERT_EQ(facing.w, 1280);
    ASSERT_EQ(down.w, 1280);
    // The tunics under the room's light: the second player's a dark blue, the first's a dark red.
    auto count = [](const Image& img, int x0, int x1, bool (*tunic)(glm::ivec3)) {
        int n = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = x0; x < x1; ++x) n += tunic(img.at(x, y));
        return n;
    };
    // Compares the colour channels with each other instead of with one exact colour, which leaves
    // room for the room's light.
    auto blue = [](glm::ivec3 c) { return c.z > c.x + 25 && c.z > c.y + 15; };
    auto red = [](glm::ivec3 c) { return c.x > c.y + 30 && c.x > c.z + 30 && c.x < 120; };
    EXPECT_GT(count(facing, 0, 640, blue), 400) << "the first player sees the second";
    EXPECT_GT(count(facing, 640, 1280, red), 400) << "the second player sees the first";
    // A camera whose own body were drawn would look out of the inside of its head: a half full
    // of lit skin instead of the dark floor.
    auto skin = [](glm::ivec3 c) { return c.x > 90 && c.x > c.z + 40; };
    // A half has 512000 pixels, and skin must stay under a fifth of that, 102400, which allows for
    // a few warm spots on the floor.
    const int half = 640 * 800;
    EXPECT_LT(count(down, 0, 640, skin), half / 5) << "the first player's own body is hidden from its camera";
    EXPECT_LT(count(down, 640, 1280, skin), half / 5) << "the second player's own body is hidden from its camera";
}
