/*
 * Sets player, combat, run or window state, lets update_hud or apply_ui_layout carry it to the
 * widgets, and reads back their text, size, place and visibility. A change of window shape takes
 * three steps in order: the new aspect, the layout, then the update. The window is always 1 high,
 * from -0.5 to 0.5, and as wide as its aspect, so its side edges lie at half the aspect. HUD,
 * settings, tutorial and view are shared globals, which is why several tests put a value back at
 * their end.
 */
#include <cmath>

#include "combat/damage.h"
#include "combat/gore.h"
#include "creatures/monsters.h"
#include "core/settings.h"
#include "engine/app.h"
#include "items/inventory.h"
#include "items/weapons.h"
#include "tests/ui/ui_fixture.h"
#include "ui/tutorial.h"

using namespace mv;
using engine::ui_enabled;
using engine::ui_pos;
using engine::ui_text;

using Hud_ = UiWorld;

// The fill is held between empty and full while the text shows the raw numbers: 75 of 60 fills the
// bar once but reads "LP 75 / 60". A maximum of 0 gives an empty bar.
TEST_F(Hud_, BarsFillAndReadAtTheLimits) {
    struct Case {
        int hp, maxhp;
        float frac;
        const char* text;
    } cases[] = {{0, 60, 0.0f, "LP 0 / 60"}, {60, 60, 1.0f, "LP 60 / 60"}, {75, 60, 1.0f, "LP 75 / 60"},
                 {-4, 60, 0.0f, "LP -4 / 60"}, {30, 60, 0.5f, "LP 30 / 60"}, {5, 0, 0.0f, "LP 5 / 0"}};
    for (const Case& c : cases) {
        P().hp = c.hp;
        P().maxhp = c.maxhp;
        update_hud();
        EXPECT_FLOAT_EQ(engine::ui_size(hud.hp_bar.fill).x, hud.hp_bar.full_w * c.frac) << c.text;
        EXPECT_EQ(ui_text(hud.hp_bar.text), c.text);
    }
    // Values are cut to whole numbers, satiety shows no maximum, and experience never overfills.
    EXPECT_EQ(bar_text("LP", 37.6, 60), "LP 37 / 60");
    // Without a maximum the slash and the second number are left out.
    EXPECT_EQ(bar_text("S\u00c4TTIGUNG", 37.6, std::nullopt), "S\u00c4TTIGUNG 37");
    P().xp = 10000;
    update_hud();
    EXPECT_FLOAT_EQ(engine::ui_size(hud.xp_bar.fill).x, hud.xp_bar.full_w);
    EXPECT_EQ(ui_text(hud.xp_bar.text), "");
}

TEST_F(Hud_, StatusLinesNameLevelClassGoldAndWeapon) {
    update_hud();
    EXPECT_EQ(ui_text(hud.stat_e), "EBENE 1 \u2014 Die Minen  |  Krieger Stufe 1  |  20 Gold");
    EXPECT_EQ(ui_text(hud.inv_e), "Waffe: Schwert (10)   [Q] wechseln   [TAB] Inventar");
    // Shield and helmet each add their own part to the line, the shield with its key hint and the
    // armour as a number.
    P().shield = TierInst{0};
    P().armor.helm = TierInst{1};
    EXPECT_EQ(weapon_line(), "Waffe: Schwert (10)   [Q] wechseln   [TAB] Inventar   Schild: " + tier_part(0) +
                                 " [RMT halten]   \U0001F6E1 R\u00fcstung 2");
    // A second player brings the short form: shield and armour are still worn but no longer named.
    players.seat[1].P = new_player("schurke");
    EXPECT_EQ(weapon_line(), "Waffe: Schwert (10)  [Q]  [TAB]");
    // The ghost line replaces the weapon line even while a second player is seated.
    P().alive = false;
    EXPECT_EQ(weapon_line(), "GEIST \u2014 warte, bis der lebende Spieler die Leiter erreicht");
}

TEST_F(Hud_, StatusIconsComeAndGoWithTheirTimers) {
    struct Case {
        double poison, burn;
        // Null means that the icon must be off.
        const char* poison_text;
        const char* burn_text;
    } cases[] = {{2.3, 0.0, "3s", nullptr}, {0.5, 4.0, "1s", "5s"}, {0.0, 0.01, nullptr, "1s"}, {0.0, 0.0, nullptr, nullptr}};
    // The seconds shown are the whole part plus one, not a plain rounding up: 2.3 reads "3s", 4.0
    // reads "5s" and 0.01 still reads "1s". Only a timer at zero hides its icon.
    for (const Case& c : cases) {
        P().poison_t = c.poison;
        P().burn_t = c.burn;
        update_hud();
        EXPECT_EQ(ui_enabled(hud.st_gift_e), c.poison_text != nullptr) << c.poison;
        EXPECT_EQ(ui_enabled(hud.st_gift_t), c.poison_text != nullptr) << c.poison;
        if (c.poison_text) {
            EXPECT_EQ(ui_text(hud.st_gift_t), c.poison_text);
        }
        EXPECT_EQ(ui_enabled(hud.st_brand_e), c.burn_text != nullptr) << c.burn;
        if (c.burn_text) {
            EXPECT_EQ(ui_text(hud.st_brand_t), c.burn_text);
        }
    }
    // The timer runs on, so the update has a reason to show the icon and must still respect the
    // hidden HUD.
    P().poison_t = 3.0;
    set_hud_visible(false);
    update_hud();
    EXPECT_FALSE(ui_enabled(hud.st_gift_e));
}

TEST_F(Hud_, AHitMarkHiddenWithTheHudDoesNotComeBack) {
    hitmarker();
    update_hud();
    EXPECT_TRUE(ui_enabled(hud.hitmark_e));
    // Hiding ends the mark for good. Were it only covered, showing the HUD again would bring back
    // the mark of an old hit.
    set_hud_visible(false);
    EXPECT_FALSE(ui_enabled(hud.hitmark_e));
    set_hud_visible(true);
    update_hud();
    EXPECT_FALSE(ui_enabled(hud.hitmark_e));
}

TEST_F(Hud_, LowHealthPulseBelowThirtyPercent) {
    // Multiplied before dividing, since 3 / 10 alone is 0 in whole numbers.
    P().hp = P().maxhp * 3 / 10;  // exactly 30 %: not yet
    update_hud();
    EXPECT_FALSE(ui_enabled(hud.lowhp_e));
    P().hp -= 1;
    update_hud();
    EXPECT_TRUE(ui_enabled(hud.lowhp_e));
    const float a = engine::ui_color(hud.lowhp_e).w;
    // The pulse can be at any phase here, so only its range is checked: 0.28 with a swing of 0.1
    // to either side.
    EXPECT_GE(a, 0.18f - 1e-6f);
    EXPECT_LE(a, 0.38f + 1e-6f);
}

TEST_F(Hud_, HurtFlashFadesAndVignettesAreCapped) {
    show_hurt_fx("#2a8f2a", 0.4);
    EXPECT_NEAR(hurt_alpha(), 0.4, 1e-6);
    // A tenth of a second takes 0.18 off 0.4. At that rate the next 0.2 seconds would take 0.36,
    // more than the 0.22 left, so the flash ends.
    fade_hurt_fx(0.1);
    EXPECT_NEAR(hurt_alpha(), 0.22, 1e-6);
    fade_hurt_fx(0.2);
    EXPECT_FALSE(ui_enabled(hud.hurt_e));
    // A finished flash returns to the red default at zero alpha, so the green used above does not
    // linger.
    EXPECT_EQ(engine::ui_color(hud.hurt_e), glm::vec4(0xaa / 255.0f, 0.0f, 0.0f, 0.0f));

    set_horror_vignette(3.0);
    EXPECT_NEAR(horror_vignette(), 0.95, 1e-6);
    SETTINGS.horror_fx = false;
    // The vignette still stands at 0.95 from above, so with the setting off this call has to take
    // it away, not merely refuse the new value.
    set_horror_vignette(0.5);
    set_glitch_alpha(0.8);
    EXPECT_FALSE(ui_enabled(hud.horror_vig_e));
    EXPECT_FALSE(ui_enabled(hud.glitch_e));
    // The settings are global, so the effects are switched on again for what follows.
    SETTINGS.horror_fx = true;
    set_glitch_alpha(0.8);
    EXPECT_TRUE(ui_enabled(hud.glitch_e));
    set_glitch_alpha(0.0);
}

TEST_F(Hud_, LayoutMovesOnlyWhenCoopOrTheWindowShapeChanged) {
    EXPECT_FALSE(apply_ui_layout());
    // Moved out of place by hand as a probe: a layout run would put the line back, so finding it
    // still here proves that none ran.
    engine::ui_set_pos(hud.stat_e, {0.0f, 0.0f});
    engine::ui_set_aspect(1.6f);  // a resize to the same shape
    EXPECT_FALSE(apply_ui_layout());
    EXPECT_EQ(ui_pos(hud.stat_e), glm::vec2(0.0f, 0.0f));

    // A wider window: everything anchored to an edge follows the new edge at full size.
    engine::ui_set_aspect(2.0f);
    EXPECT_TRUE(apply_ui_layout());
    // At aspect 2 the left edge is -1 and the line keeps its margin of 0.03.
    EXPECT_FLOAT_EQ(ui_pos(hud.stat_e).x, -1.0f + 0.03f);
    EXPECT_FLOAT_EQ(ui_pos(msglog.log_e).x, 1.0f - 0.03f);
    EXPECT_FLOAT_EQ(ui_pos(hud.minimap_e).x, 1.0f - 0.17f);
    // The full-screen tint is 0.2 wider than the window at each shape and is not scaled.
    EXPECT_FLOAT_EQ(engine::ui_size(hud.hurt_e).x, 2.0f + 0.2f);
    EXPECT_FLOAT_EQ(engine::ui_scale(hud.stat_e).x, 1.0f);
    // A narrower one: the HUD shrinks with the width, each part toward its own corner.
    engine::ui_set_aspect(1.25f);
    EXPECT_TRUE(apply_ui_layout());
    // Below 1.6 sizes and margins shrink by this factor, here 0.78125, while the edges lie at 1.25
    // / 2 = 0.625.
    const float k = 1.25f / 1.6f;
    EXPECT_FLOAT_EQ(ui_pos(hud.stat_e).x, -0.625f + 0.03f * k);
    EXPECT_FLOAT_EQ(ui_pos(msglog.log_e).x, 0.625f - 0.03f * k);
    EXPECT_FLOAT_EQ(ui_pos(hud.minimap_e).x, 0.625f - 0.17f * k);
    EXPECT_FLOAT_EQ(engine::ui_scale(hud.minimap_e).x, k);
    EXPECT_FLOAT_EQ(engine::ui_size(hud.hurt_e).x, 1.25f + 0.2f);
    // The slot lookup has to follow the shrunken bar, so the slot's current place is used, not the
    // full-size constants.
    EXPECT_EQ(hotbar_slot_at(hud.hotbar_slots[3].x, hud.hb_y), 3);
    // The flag forces a layout although neither the shape nor the number of players has changed.
    EXPECT_TRUE(apply_ui_layout(true));
}

TEST_F(Hud_, CoopLayoutKeepsTheFirstPlayerOnTheLeftHalf) {
    players.seat[1].P = new_player("schurke");
    update_hud();
    for (int i = 0; i < HB_N; ++i) {
        const HotbarSlot& s = hud.hotbar_slots[static_cast<size_t>(i)];
        // The slot's right edge, its centre plus half its width, has to stay left of the middle.
        EXPECT_LT(s.x + engine::ui_size(s.frame).x / 2.0f, 0.0f) << i;
        EXPECT_EQ(hotbar_slot_at(s.x, HB_Y), i);
    }
    EXPECT_LT(ui_pos(hud.cross_e).x, -0.05f);
    EXPECT_GT(ui_pos(hud.p2_cross_e).x, 0.05f);
    EXPECT_TRUE(ui_enabled(hud.p2_cross_e));
    // The message log leaves the right edge as well and goes to the upper part of the first
    // player's half.
    EXPECT_LT(ui_pos(msglog.log_e).x, -0.2f);
    EXPECT_GT(ui_pos(msglog.log_e).y, 0.2f);

    // With the seat empty again the next update must bring back the single-player layout by
    // itself.
    players.seat[1].P.reset();
    update_hud();
    EXPECT_FALSE(ui_enabled(hud.p2_cross_e));
    EXPECT_EQ(hotbar_slot_at(hotbar_slot_x(4), HB_Y), 4);
    EXPECT_EQ(hotbar_slot_at(hotbar_slot_x(4), HB_Y + 0.07f), -1);
    // Slot 4 is the last, so one gap further right there is nothing to hit.
    EXPECT_EQ(hotbar_slot_at(hotbar_slot_x(4) + HB_GAP, HB_Y), -1);
    // NaN fails every ordered comparison, so it must end as a miss and never as a slot number.
    EXPECT_EQ(hotbar_slot_at(NAN, HB_Y), -1);
}

TEST_F(Hud_, DragAndDropOntoAndOffTheHotbar) {
    P().inv = {{"brot", 2}, {"apfel", 1}, {"htrank", 1}};
    P().hotbar = {"brot", "", "", "apfel", ""};
    // The slots were written directly into the player, so the icons have to be built from them
    // before one can be dragged.
    rebuild_hotbar();
    toggle_inv(true);
    // One point clear of both the panel and the hotbar, one in the middle of the panel.
    const glm::vec2 off_bar{0.0f, 0.45f}, in_panel{0.0f, 0.0f};

    // A hotbar icon onto another slot swaps the two, onto its own slot stays.
    drop_drag_icon(*hud.hotbar_slots[0].icon, {hotbar_slot_x(3), HB_Y});
    EXPECT_EQ(P().hotbar, (std::array<std::string, 5>{"apfel", "", "", "brot", ""}));
    drop_drag_icon(*hud.hotbar_slots[3].icon, {hotbar_slot_x(3), HB_Y});
    EXPECT_EQ(P().hotbar[3], "brot");
    // Off the hotbar it empties its slot.
    drop_drag_icon(*hud.hotbar_slots[0].icon, off_bar);
    EXPECT_EQ(P().hotbar[0], "");
    EXPECT_FALSE(hud.hotbar_slots[0].icon);
    EXPECT_EQ(P().inv.size(), 3u) << "clearing a slot drops nothing";

    // An inventory icon onto a slot assigns it, moving it out of any other slot.
    auto icon_of = [](const std::string& key) {
        for (const DragIcon& d : inv_screen.icons)
            if (d.key == key) return d;
        ADD_FAILURE() << key;
        return DragIcon{};
    };
    drop_drag_icon(icon_of("brot"), {hotbar_slot_x(1), HB_Y});
    // Bread was in slot 3 after the swap, so that slot must now be empty: one item never fills two
    // slots.
    EXPECT_EQ(P().hotbar, (std::array<std::string, 5>{"", "brot", "", "", ""}));
    // Let go inside the panel: nothing happens.
    drop_drag_icon(icon_of("htrank"), in_panel);
    EXPECT_EQ(inv_count(P(), "htrank"), 1);
    EXPECT_TRUE(ground.items.empty());
    // Outside the panel and off the hotbar: one of them lies on the ground.
    drop_drag_icon(icon_of("brot"), off_bar);
    // Two loaves less the one on the ground.
    EXPECT_EQ(inv_count(P(), "brot"), 1);
    EXPECT_EQ(ground.items.size(), 1u);
    EXPECT_EQ(P().hotbar[1], "brot") << "one left, still in its slot";
}

TEST_F(Hud_, HotbarIconsTakeThePointerOnlyWithTheInventoryOpen) {
    rebuild_hotbar();  // bread in slot 1
    const glm::vec2 at{hotbar_slot_x(0), HB_Y};
    EXPECT_FALSE(engine::ui_mouse_down(at, 1));
    // The release ends the first press, so that the drag below starts clean.
    engine::ui_mouse_up(at, 1);
    EXPECT_EQ(P().hotbar[0], "brot");

    toggle_inv(true);
    // Here the whole gesture runs through the pointer: press, move and release, where the test
    // above calls the drop directly.
    ASSERT_TRUE(engine::ui_mouse_down(at, 1));
    engine::ui_mouse_move({hotbar_slot_x(2), HB_Y});
    engine::ui_mouse_up({hotbar_slot_x(2), HB_Y}, 1);
    EXPECT_EQ(P().hotbar[0], "");
    EXPECT_EQ(P().hotbar[2], "brot");
}

TEST_F(Hud_, TargetDisplayAndBossBar) {
    reset_creatures();
    Monster* rat = spawn_monster("ratte", 12.0, 12.0);
    ASSERT_TRUE(rat);
    // The target is remembered by id, not by pointer.
    combat.target_nid = rat->net_id;
    combat.target_t = 2.5;
    // A target's health is shown as no less than 0, unlike the player's own bar, which reads "LP
    // -4 / 60".
    rat->hp = -3;
    update_hud();
    EXPECT_EQ(ui_text(hud.target_e), "Riesenratte  0/" + std::to_string(rat->maxhp));
    combat.target_t = 0.0;
    update_hud();
    EXPECT_EQ(ui_text(hud.target_e), "");

    // On the last level the bar follows the boss and outlasts a hidden HUD (the F12 picture).
    run.depth = MAX_DEPTH;
    show_boss_bar(true);
    set_hud_visible(false);
    EXPECT_FALSE(ui_enabled(hud.boss_bar_bg));
    // No second show_boss_bar call is made: the wish to show the bar has to survive the hiding.
    set_hud_visible(true);
    EXPECT_TRUE(ui_enabled(hud.boss_bar_bg));
    EXPECT_TRUE(ui_enabled(hud.boss_name_e));
    reset_creatures();
}

namespace {

// Boxes are left, bottom, right, top. Sharing an edge is no overlap.
bool overlap(glm::vec4 a, glm::vec4 b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }

// One box around the whole row, taken from the first and last frame. This needs the slots in order
// from left to right and at one height.
glm::vec4 hotbar_bounds() {
    glm::vec4 r = engine::ui_bounds(hud.hotbar_slots.front().frame);
    const glm::vec4 last = engine::ui_bounds(hud.hotbar_slots.back().frame);
    return {r.x, r.y, last.z, last.w};
}

}  // namespace

// From a 4:5 portrait window to 21:9, the HUD's parts never cover each other and all stay inside
// the window: bars, status and weapon lines, minimap, hotbar and a full message log.
TEST_F(Hud_, EveryWindowShapeKeepsTheHudPartsApart) {
    // Weapon, shield, five-digit gold and seven messages make the lines long, as short ones could
    // fit a narrow window by luck.
    P().weapons.push_back({"bogen", 2});
    P().wi = 1;
    P().shield = TierInst{2};
    P().gold = 12345;
    for (int i = 0; i < 7; ++i) msg(i % 2 ? "Tutorial abgeschlossen \u2014 hinab in die Gruft!" : "Skelett trifft dich! (-12 LP)", "red");
    for (float ar : {0.8f, 0.875f, 1.0f, 1.25f, 1.6f, 2.0f, 21.0f / 9.0f}) {
        SCOPED_TRACE(ar);
        engine::ui_set_aspect(ar);
        apply_ui_layout();
        update_hud();
        struct Part {
            const char* name;
            glm::vec4 box;
        };
        std::vector<Part> parts = {{"status line", engine::ui_bounds(hud.stat_e)},
                                   {"weapon line", engine::ui_bounds(hud.inv_e)},
                                   {"minimap", engine::ui_bounds(hud.minimap_e)},
                                   {"hotbar", hotbar_bounds()},
                                   {"log", engine::ui_bounds(msglog.log_e)}};
        const Bar* bars[] = {&hud.hp_bar, &hud.mp_bar, &hud.hu_bar, &hud.xp_bar};
        // The background is measured because the fill's width changes with the value.
        for (const Bar* b : bars) parts.push_back({"bar", engine::ui_bounds(b->bg)});
        for (size_t i = 0; i < parts.size(); ++i) {
            const glm::vec4 r = parts[i].box;
            // At aspect 0.8, for example, x has to stay within -0.4 and 0.4.
            EXPECT_TRUE(r.x >= -ar / 2 && r.z <= ar / 2 && r.y >= -0.5f && r.w <= 0.5f) << parts[i].name << " leaves the window";
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(overlap(r, parts[j].box)) << parts[i].name << " over " << parts[j].name;
        }
    }
}

// The boss's name never runs into the status line above it, at 16:10 or narrower.
TEST_F(Hud_, BossNameStaysClearOfTheStatusLine) {
    run.depth = MAX_DEPTH;
    P().gold = 12345;
    // Called once before the loop, so the bar has to stay up through each change of shape.
    show_boss_bar(true);
    for (float ar : {0.8f, 1.6f, 21.0f / 9.0f}) {
        SCOPED_TRACE(ar);
        engine::ui_set_aspect(ar);
        apply_ui_layout();
        update_hud();
        const glm::vec4 name = engine::ui_bounds(hud.boss_name_e), bar = engine::ui_bounds(hud.boss_bar_bg);
        EXPECT_FALSE(overlap(engine::ui_bounds(hud.stat_e), name));
        EXPECT_FALSE(overlap(name, bar));
        // The name's lower edge against the bar's upper edge, with a little room for rounding.
        EXPECT_GT(name.y, bar.w - 1e-6f) << "the name stays above its bar";
    }
    show_boss_bar(false);
}

// The instruction to click the potion in the open inventory stands clear of the panel.
TEST_F(Hud_, TutorialTextStaysClearOfTheOpenInventory) {
    tutorial.text = TUT_STEPS[3] + TUT_HINT;
    for (float ar : {0.8f, 1.6f}) {
        SCOPED_TRACE(ar);
        engine::ui_set_aspect(ar);
        apply_ui_layout();
        toggle_inv(true);
        // The text gives way to the panel on the update after the inventory opens or closes, so
        // both calls are needed before measuring.
        update_hud();
        ASSERT_TRUE(engine::ui_visible(hud.tut_e));
        const glm::vec4 t = engine::ui_bounds(hud.tut_e);
        EXPECT_FALSE(overlap(t, engine::ui_bounds(inv_screen.frame)));
        EXPECT_TRUE(t.x >= -ar / 2 && t.z <= ar / 2 && t.w <= 0.5f);
        toggle_inv(false);
        update_hud();
        // The box is a narrow strip in the upper middle of the window, where the text belongs
        // while the inventory is closed.
        EXPECT_TRUE(overlap(engine::ui_bounds(hud.tut_e), {-0.1f, 0.0f, 0.1f, 0.5f})) << "back in its place";
    }
    tutorial.text.clear();
}

// A blow from behind marks the bottom edge, from the right the right edge; the mark turns with
// the view and fades.
TEST_F(Hud_, HurtMarkPointsToWhereTheBlowCameFrom) {
    p1.yaw = 0.0;  // looking along +z; +x is to the right
    struct Case {
        double dx, dz;
        float sx, sy;  // which way from the centre the mark must sit
    } cases[] = {{0, 5, 0, 1}, {0, -5, 0, -1}, {5, 0, 1, 0}, {-5, 0, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dz));
        // The blow is given as a place in the world, so it is offset from where the player stands.
        show_hurt_mark(P().x + c.dx, P().z + c.dz);
        ASSERT_TRUE(engine::ui_visible(hud.hurt_mark_e));
        const glm::vec2 at = ui_pos(hud.hurt_mark_e);
        // Both axes share one formula: an axis that does not matter gets 1 added and passes. For a
        // blow from the right, x must exceed 0.6 while y counts as 1.
        EXPECT_GT(at.x * c.sx + (c.sx == 0 ? 1.0f : 0.0f), 0.6f);
        EXPECT_GT(at.y * c.sy + (c.sy == 0 ? 1.0f : 0.0f), 0.4f);
        // The counterpart: the axis the mark sits on is multiplied by 0, so only the other one has
        // to be near the centre.
        EXPECT_NEAR(at.x * (1 - std::fabs(c.sx)), 0.0f, 1e-4f);
        EXPECT_NEAR(at.y * (1 - std::fabs(c.sy)), 0.0f, 1e-4f);
    }
    show_hurt_mark(P().x + 5, P().z);
    p1.yaw = 90.0;  // turned right: the blow from the right now comes from ahead
    // The turn alone moves nothing; the update works out the direction again from the place of the
    // blow.
    update_hud();
    EXPECT_GT(ui_pos(hud.hurt_mark_e).y, 0.4f);
    // The mark's whole lifetime passes in one step.
    fade_hurt_fx(HURT_MARK_T);
    update_hud();
    EXPECT_FALSE(engine::ui_visible(hud.hurt_mark_e));
    p1.yaw = 0.0;
}
