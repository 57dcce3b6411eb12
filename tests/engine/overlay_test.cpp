#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/overlay.h"

using namespace engine;

namespace {

struct OverlayTest : ::testing::Test {
    std::vector<std::string> game;  // what reached the game's input()

    void SetUp() override {
        ui_reset();
        ui_set_aspect(1.6f);
        input_reset();
        set_input_handler([this](const std::string& k) { game.push_back(k); });
    }
    void TearDown() override {
        ui_reset();
        input_reset();
    }

    static Ui make(UiKind kind, Ui parent, glm::vec2 pos, float depth = 0.0f) {
        Ui u = ui_create(kind, parent);
        ui_set_pos(u, pos);
        ui_set_depth(u, depth);
        return u;
    }
    void click_at(glm::vec2 p) {
        inject_mouse_move(p);
        inject_mouse_button(1, true);
        inject_mouse_button(1, false);
    }
};

void expect_vec2(glm::vec2 got, glm::vec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
}

TEST_F(OverlayTest, DrawOrderSortsByEffectiveDepthThenCreation) {
    Ui back = make(UiKind::quad, {}, {0, 0}, 2.0f);
    Ui panel = make(UiKind::quad, {}, {0, 0}, 0.5f);
    Ui panel_kid = make(UiKind::text, panel, {0, 0}, -0.25f);  // 0.25 in effect
    Ui mid = make(UiKind::quad, {}, {0, 0}, 0.25f);             // ties with panel_kid, made later
    Ui back_kid = make(UiKind::quad, back, {0, 0}, -1.5f);      // 0.5: ties with panel, made later
    Ui fade = make(UiKind::quad, {}, {0, 0}, -1.0f);
    Ui hidden = make(UiKind::quad, {}, {0, 0}, 5.0f);
    ui_set_enabled(hidden, false);
    Ui hidden_kid = make(UiKind::quad, hidden, {0, 0});

    std::vector<Ui> want{back, panel, back_kid, panel_kid, mid, fade};
    EXPECT_EQ(ui_draw_order(), want);
    EXPECT_FLOAT_EQ(ui_effective_depth(back_kid), 0.5f);
    EXPECT_FALSE(ui_visible(hidden_kid));

    // The one drawn last is the one the pointer finds first.
    Ui b1 = make(UiKind::button, {}, {0, 0}, 0.1f);
    Ui b2 = make(UiKind::button, panel, {0, 0}, -0.45f);  // 0.05: in front although made later under a deep panel
    EXPECT_EQ(ui_hit({0, 0}), b2);
    ui_set_depth(b1, 0.0f);
    EXPECT_EQ(ui_hit({0, 0}), b1);
}

TEST_F(OverlayTest, OriginPlacesTheBox) {
    struct Case {
        glm::vec2 origin;
        glm::vec2 lo, hi;  // expected box of a 0.2 x 0.1 button at (0.3, -0.1)
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.2f, -0.15f}, {0.4f, -0.05f}},
        {{-0.5f, 0.5f}, {0.3f, -0.2f}, {0.5f, -0.1f}},   // top-left at the position
        {{0.5f, -0.5f}, {0.1f, -0.1f}, {0.3f, 0.0f}},    // bottom-right at the position
        {{-0.5f, 0.0f}, {0.3f, -0.15f}, {0.5f, -0.05f}},
        {{0.0f, 0.5f}, {0.2f, -0.2f}, {0.4f, -0.1f}},
        {{-0.5f, -0.5f}, {0.3f, -0.1f}, {0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        ui_reset();
        Ui b = make(UiKind::button, {}, {0.3f, -0.1f});
        ui_set_size(b, {0.2f, 0.1f});
        ui_set_origin(b, c.origin);
        glm::vec4 box = ui_bounds(b);
        std::string what = "origin " + std::to_string(c.origin.x) + "," + std::to_string(c.origin.y);
        expect_vec2({box.x, box.y}, c.lo, what.c_str());
        expect_vec2({box.z, box.w}, c.hi, what.c_str());
        EXPECT_EQ(ui_hit(c.lo + glm::vec2(0.01f)), b) << what;
        EXPECT_EQ(ui_hit(c.hi - glm::vec2(0.01f)), b) << what;
        EXPECT_FALSE(ui_hit(c.lo - glm::vec2(0.01f))) << what;
        EXPECT_FALSE(ui_hit(c.hi + glm::vec2(0.01f))) << what;
    }

    // Texts take their measured size: a bottom-right anchored log ends exactly at its position.
    Ui log = make(UiKind::text, {}, {0.77f, -0.48f});
    ui_set_text(log, "<yellow>eins\nzwei");
    ui_set_origin(log, {0.5f, -0.5f});
    glm::vec4 box = ui_bounds(log);
    EXPECT_NEAR(box.z, 0.77f, 1e-6f);
    EXPECT_NEAR(box.y, -0.48f, 1e-6f);
    EXPECT_NEAR(box.w - box.y, 0.06f, 1e-6f);
}

TEST_F(OverlayTest, ParentTranslationAndScaleCarryToChildren) {
    Ui panel = make(UiKind::node, {}, {0.2f, 0.1f});
    ui_set_scale(panel, 0.5f);
    Ui b = make(UiKind::button, panel, {0.2f, 0.0f});
    ui_set_size(b, {0.2f, 0.2f});  // 0.1 wide on screen, centred at (0.3, 0.1)

    glm::vec4 box = ui_bounds(b);
    expect_vec2({box.x, box.y}, {0.25f, 0.05f}, "lo");
    expect_vec2({box.z, box.w}, {0.35f, 0.15f}, "hi");
    EXPECT_EQ(ui_hit({0.27f, 0.1f}), b);
    EXPECT_FALSE(ui_hit({0.37f, 0.1f}));  // inside only if the panel's scale were ignored
    expect_vec2(ui_to_local(panel, {0.3f, 0.1f}), {0.2f, 0.0f}, "to_local");

    // Moving the parent moves the child's hit box with it.
    ui_set_pos(panel, {-0.2f, 0.1f});
    EXPECT_EQ(ui_hit({-0.1f, 0.1f}), b);
    EXPECT_FALSE(ui_hit({0.3f, 0.1f}));
}

TEST_F(OverlayTest, HoverHighlightsAndTooltipWaits) {
    glm::vec4 base{0.2f, 0.2f, 0.2f, 0.9f}, lit{1.0f, 0.91f, 0.69f, 1.0f};
    Ui a = make(UiKind::button, {}, {-0.3f, 0});
    Ui b = make(UiKind::button, {}, {0.3f, 0});
    ui_set_color(a, base);
    ui_set_highlight(a, lit);
    ui_set_tooltip(a, "Schwert — scharf");
    ui_set_color(b, base);

    EXPECT_EQ(ui_display_color(a), base);
    ui_mouse_move({-0.3f, 0});
    EXPECT_EQ(ui_hovered(), a);
    EXPECT_EQ(ui_display_color(a), lit);
    EXPECT_EQ(ui_color(a), base);  // the stored colour is untouched

    std::string tip;
    glm::vec2 at;
    ui_tick(0.3f);
    EXPECT_FALSE(ui_tooltip(&tip, &at));
    ui_mouse_move({-0.29f, 0.01f});  // moving within the button keeps the hover time
    ui_tick(0.3f);
    ASSERT_TRUE(ui_tooltip(&tip, &at));
    EXPECT_EQ(tip, "Schwert — scharf");
    expect_vec2(at, {-0.29f, 0.01f}, "tooltip at pointer");

    // A button without a chosen highlight still lightens; leaving restores both.
    ui_mouse_move({0.3f, 0});
    EXPECT_EQ(ui_display_color(a), base);
    glm::vec4 shown = ui_display_color(b);
    EXPECT_GT(shown.x, base.x);
    EXPECT_EQ(shown.w, base.w);
    ui_mouse_move({-0.3f, 0});
    ui_tick(0.3f);
    EXPECT_FALSE(ui_tooltip(&tip, &at));  // the wait starts over

    // Hiding the hovered button ends the hover without any pointer motion.
    ui_set_enabled(a, false);
    EXPECT_FALSE(ui_hovered());
}

TEST_F(OverlayTest, ConsumedClicksNeverReachTheGame) {
    int clicks = 0;
    Ui resume = make(UiKind::button, {}, {0, 0});
    // A resume button captures the mouse on the very click that presses it.
    ui_on_click(resume, [&] {
        ++clicks;
        set_mouse_locked(true);
    });

    click_at({0, 0});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(game.empty());

    // Captured: the next click is the game's (an attack), even though the hidden pointer rests
    // on the button.
    inject_mouse_button(1, true);
    inject_mouse_button(1, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(game, (std::vector<std::string>{"left mouse down", "left mouse up"}));
    set_mouse_locked(false);
    game.clear();

    // Clicks on empty space and right clicks pass through.
    click_at({0.5f, 0.3f});
    inject_mouse_move({0, 0});
    inject_mouse_button(3, true);
    inject_mouse_button(3, false);
    EXPECT_EQ(game, (std::vector<std::string>{"left mouse down", "left mouse up", "right mouse down",
                                               "right mouse up"}));
    game.clear();

    // Sliding off before release cancels the click; the release is still the overlay's.
    inject_mouse_move({0, 0});
    inject_mouse_button(1, true);
    inject_mouse_move({0.5f, 0.3f});
    inject_mouse_button(1, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(game.empty());

    // A press the game received keeps its release, even if it ends over a button.
    inject_mouse_move({0.5f, 0.3f});
    inject_mouse_button(1, true);
    inject_mouse_move({0, 0});
    inject_mouse_button(1, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(game, (std::vector<std::string>{"left mouse down", "left mouse up"}));
}

TEST_F(OverlayTest, ClickHandlerMayDestroyItsButton) {
    Ui screen = make(UiKind::node, {}, {0, 0});
    Ui b = make(UiKind::button, screen, {0, 0});
    int clicks = 0;
    ui_on_click(b, [&] {
        ++clicks;
        ui_destroy(screen);
    });
    click_at({0, 0});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ui_alive(b));
    // Both slots come back into use; the old handle must not wake up in its successor.
    Ui again1 = make(UiKind::button, {}, {0, 0});
    Ui again2 = make(UiKind::button, {}, {0, 0});
    EXPECT_TRUE(again1.index == b.index || again2.index == b.index);
    EXPECT_FALSE(ui_alive(b));
    EXPECT_EQ(ui_count(), 2u);
}

struct DragTest : OverlayTest {
    Ui panel, icon;
    std::vector<glm::vec2> starts, releases;

    void SetUp() override {
        OverlayTest::SetUp();
        // An inventory panel moved left and scaled as in the split-screen layout.
        panel = make(UiKind::node, {}, {-0.4f, 0.0f});
        ui_set_scale(panel, 0.72f);
        icon = make(UiKind::drag, panel, {0.1f, 0.1f}, -0.03f);
        ui_set_size(icon, {0.1f, 0.1f});
        ui_on_drag(icon, [this](glm::vec2 p) { starts.push_back(p); },
                   [this](glm::vec2 p) { releases.push_back(p); });
    }
    glm::vec2 icon_centre() {
        glm::vec4 b = ui_bounds(icon);
        return {(b.x + b.z) * 0.5f, (b.y + b.w) * 0.5f};
    }
};

TEST_F(DragTest, FollowsThePointerThroughAScaledParent) {
    glm::vec2 grab = icon_centre() + glm::vec2(0.02f, -0.01f);  // off-centre grip
    inject_mouse_move(grab);
    inject_mouse_button(1, true);
    ASSERT_EQ(starts.size(), 1u);
    expect_vec2(starts[0], grab, "start");
    EXPECT_TRUE(ui_dragging(icon));
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.08f);

    glm::vec2 centre0 = icon_centre();
    glm::vec2 to = grab + glm::vec2(0.3f, -0.2f);
    inject_mouse_move(to);
    expect_vec2(icon_centre(), centre0 + glm::vec2(0.3f, -0.2f), "icon keeps the grip");

    inject_mouse_button(1, false);
    ASSERT_EQ(releases.size(), 1u);
    expect_vec2(releases[0], to, "release in overlay coordinates");
    EXPECT_FALSE(ui_dragging(icon));
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.03f);
    EXPECT_TRUE(game.empty());
}

TEST_F(DragTest, CancelReturnsHome) {
    inject_mouse_move(icon_centre());
    inject_mouse_button(1, true);
    inject_mouse_move({0.5f, -0.3f});
    ui_cancel_drag();
    expect_vec2(ui_pos(icon), {0.1f, 0.1f}, "home");
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.03f);
    inject_mouse_button(1, false);
    EXPECT_TRUE(releases.empty());
    EXPECT_TRUE(game.empty());  // the press was the icon's, so is its release

    // A start handler that refuses the drag (the inventory is closed) stops it at once.
    ui_on_drag(icon, [](glm::vec2) { ui_cancel_drag(); }, [this](glm::vec2 p) { releases.push_back(p); });
    inject_mouse_move(icon_centre());
    inject_mouse_button(1, true);
    inject_mouse_move({0.5f, -0.3f});
    inject_mouse_button(1, false);
    expect_vec2(ui_pos(icon), {0.1f, 0.1f}, "never left home");
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.03f);
    EXPECT_TRUE(releases.empty());
}

// A press and release in place (give or take a trembling hand) is a click when the icon has a
// click handler, and an ordinary drop in place when it has none.
TEST_F(DragTest, LetGoWhereItWasPressedIsAClick) {
    const glm::vec2 at = icon_centre();
    click_at(at);
    ASSERT_EQ(releases.size(), 1u) << "no click handler: dropped where it lies";

    int clicks = 0;
    ui_on_click(icon, [&] { ++clicks; });
    releases.clear();
    for (glm::vec2 jitter : {glm::vec2(0.0f), glm::vec2(0.006f, -0.004f)}) {
        inject_mouse_move(at);
        inject_mouse_button(1, true);
        inject_mouse_move(at + jitter);
        inject_mouse_button(1, false);
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(releases.empty());
    expect_vec2(ui_pos(icon), {0.1f, 0.1f}, "home after a click");
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.03f);
    EXPECT_FALSE(ui_dragging(icon));

    inject_mouse_move(at);
    inject_mouse_button(1, true);
    inject_mouse_move(at + glm::vec2(0.2f, 0.0f));
    inject_mouse_button(1, false);
    EXPECT_EQ(clicks, 2) << "a real drag is no click";
    EXPECT_EQ(releases.size(), 1u);
    EXPECT_TRUE(game.empty());
}

// Capturing the pointer mid-drag (a key closes the inventory and play resumes) leaves nothing for
// the icon to follow: it goes home instead of to wherever the hidden pointer is parked, and the
// release that follows under capture is still the icon's.
TEST_F(DragTest, CapturingThePointerEndsTheDragAtHome) {
    inject_mouse_move(icon_centre());
    inject_mouse_button(1, true);
    inject_mouse_move({0.5f, -0.3f});
    set_mouse_locked(true);
    EXPECT_FALSE(ui_dragging(icon));
    expect_vec2(ui_pos(icon), {0.1f, 0.1f}, "home");
    EXPECT_FLOAT_EQ(ui_depth(icon), -0.03f);

    inject_mouse_button(1, false);
    EXPECT_TRUE(releases.empty());
    EXPECT_TRUE(game.empty()) << "the press was the icon's, so is its release";

    // The game's own clicks under capture are untouched, and after release the pointer no longer
    // drags anything.
    inject_mouse_button(1, true);
    inject_mouse_button(1, false);
    set_mouse_locked(false);
    inject_mouse_move({-0.5f, 0.3f});
    expect_vec2(ui_pos(icon), {0.1f, 0.1f}, "still home");
    EXPECT_EQ(game, (std::vector<std::string>{"left mouse down", "left mouse up"}));
}

// A press the game took under capture keeps its release when the capture ends before it: a bow
// drawn in play must not stay drawn because the pause menu opened mid-shot.
TEST_F(OverlayTest, ReleaseFollowsItsPressAcrossCaptureChanges) {
    int clicks = 0;
    Ui b = make(UiKind::button, {}, {0, 0});
    ui_on_click(b, [&] { ++clicks; });

    // Pressed on the button, captured before the release: the release is the button's, but no click.
    inject_mouse_move({0, 0});
    inject_mouse_button(1, true);
    set_mouse_locked(true);
    inject_mouse_button(1, false);
    EXPECT_TRUE(game.empty());
    EXPECT_EQ(clicks, 0);

    // Pressed under capture, released over the button after the capture ended.
    inject_mouse_button(1, true);
    set_mouse_locked(false);
    inject_mouse_move({0, 0});
    inject_mouse_button(1, false);
    EXPECT_EQ(game, (std::vector<std::string>{"left mouse down", "left mouse up"}));
    EXPECT_EQ(clicks, 0);
}

// Rows built late (a reply arriving after its screen closed) must not land loose on the root.
TEST_F(OverlayTest, ChildOfADestroyedParentIsNotMade) {
    Ui screen = make(UiKind::node, {}, {0, 0});
    ui_destroy(screen);
    for (UiKind kind : {UiKind::node, UiKind::quad, UiKind::text, UiKind::button, UiKind::drag, UiKind::field}) {
        Ui row = ui_create(kind, screen);
        EXPECT_FALSE(row);
        ui_set_pos(row, {0.1f, 0.1f});  // harmless on the null handle
    }
    EXPECT_EQ(ui_count(), 0u);
    EXPECT_TRUE(ui_children({}).empty());
    EXPECT_TRUE(ui_draw_order().empty());
    EXPECT_TRUE(ui_alive(ui_create(UiKind::quad)));  // the root still takes children
}

TEST_F(OverlayTest, DisabledOrColliderlessElementsIgnoreThePointer) {
    struct Case {
        const char* what;
        std::function<void(Ui parent, Ui el)> spoil;
    };
    const Case cases[] = {
        {"element disabled", [](Ui, Ui el) { ui_set_enabled(el, false); }},
        {"parent disabled", [](Ui parent, Ui) { ui_set_enabled(parent, false); }},
        {"collider off", [](Ui, Ui el) { ui_set_collider(el, false); }},
    };
    for (UiKind kind : {UiKind::button, UiKind::drag, UiKind::field}) {
        for (const Case& c : cases) {
            ui_reset();
            game.clear();
            Ui parent = make(UiKind::node, {}, {0, 0});
            Ui el = make(kind, parent, {0, 0});
            int fired = 0;
            ui_on_click(el, [&] { ++fired; });
            ui_on_drag(el, [&](glm::vec2) { ++fired; }, [&](glm::vec2) { ++fired; });
            c.spoil(parent, el);

            click_at({0, 0});
            EXPECT_FALSE(ui_hit({0, 0})) << c.what;
            EXPECT_FALSE(ui_hovered()) << c.what;
            EXPECT_EQ(fired, 0) << c.what;
            EXPECT_FALSE(ui_focused()) << c.what;
            EXPECT_EQ(game.size(), 2u) << c.what;  // both halves of the click went to the game
        }
    }
}

TEST_F(OverlayTest, DestroyRemovesTheSubtreeAndInvalidatesHandles) {
    Ui root = make(UiKind::node, {}, {0, 0});
    Ui a = make(UiKind::quad, root, {0, 0});
    Ui a_kid = make(UiKind::text, a, {0, 0});
    Ui b = make(UiKind::quad, root, {0, 0});
    EXPECT_EQ(ui_parent(a_kid), a);
    EXPECT_EQ(ui_children(root), (std::vector<Ui>{a, b}));

    ui_destroy(a);
    EXPECT_FALSE(ui_alive(a));
    EXPECT_FALSE(ui_alive(a_kid));
    EXPECT_EQ(ui_children(root), (std::vector<Ui>{b}));
    ui_set_pos(a_kid, {1, 1});  // harmless on a dead handle
    EXPECT_FALSE(ui_data(a_kid).live);

    ui_destroy_children(root);
    EXPECT_FALSE(ui_alive(b));
    EXPECT_TRUE(ui_alive(root));
    EXPECT_EQ(ui_count(), 1u);

    ui_reset();
    EXPECT_FALSE(ui_alive(root));
    EXPECT_EQ(ui_count(), 0u);
}

}  // namespace
