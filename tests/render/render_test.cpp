// The real renderer under the offscreen driver: each test builds a small scene, saves a
// screenshot and reads pixels back from the PNG (so the read-back and flip are covered too).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


#include "engine/app.h"
#include "engine/input.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/tween.h"
#include "tests/support/screenshot.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

glm::ivec3 rgb(glm::vec3 c) { return glm::ivec3(glm::round(glm::clamp(c, 0.0f, 1.0f) * 255.0f)); }

::testing::AssertionResult near(glm::ivec3 got, glm::ivec3 want, int tol = 4) {
    glm::ivec3 d = glm::abs(got - want);
    if (d.x <= tol && d.y <= tol && d.z <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x
                                         << ", " << want.y << ", " << want.z << ") within " << tol;
}

const glm::vec4 RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1};

class Render : public ::testing::Test {
protected:
    static inline bool have_gl = false;
    static inline fs::path dir;
    static inline bool keep_shots = false;

    static void SetUpTestSuite() {
        AppConfig cfg;
        cfg.headless = false;
        cfg.vsync = false;
        have_gl = app_init(cfg);
        // MORVATH_RENDER_SHOTS=folder keeps the screenshots for a look.
        const char* keep = std::getenv("MORVATH_RENDER_SHOTS");
        keep_shots = keep && *keep;
        dir = keep_shots ? fs::path(keep) : fs::temp_directory_path() / ("morvath_render_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() {
        if (have_gl) app_shutdown();
        std::error_code ec;
        if (!keep_shots) fs::remove_all(dir, ec);
    }

    void SetUp() override {
        if (!have_gl) GTEST_SKIP() << "no window with a GL 3.3 context (tests that draw need SDL_VIDEODRIVER=offscreen)";
        scene_reset();
        ui_reset();
        tweens_reset();
        render = RenderState{};
        render.fog_on = false;
        set_update_handler(nullptr);
        set_input_handler(nullptr);
    }

    Image shot(const std::string& name) {
        std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(draw_and_save(path));
        Image img = load_png(path);
        if (img.px.empty()) ADD_FAILURE() << "unreadable screenshot " << path;
        return img;
    }

    // A camera at `p` with (pitch, yaw, roll) `rot`, drawing into `region`.
    static Entity camera(int index, glm::vec3 p, glm::vec3 rot = glm::vec3(0.0f), glm::vec4 region = {0, 0, 1, 1},
                         float fov = 90.0f) {
        Entity cam = create();
        set_pos(cam, p);
        set_rot(cam, rot);
        render.cams[index] = Camera{cam, true, fov};
        render.cams[index].region = region;
        return cam;
    }

    static Entity box(glm::vec3 p, glm::vec4 c, glm::vec3 s = glm::vec3(1.0f), Entity parent = {}) {
        Entity e = create(Model::cube, parent);
        set_pos(e, p);
        set_scale(e, s);
        set_color(e, c);
        return e;
    }
};

// x to the right, y up, looking along +z; the FOV spans the longer side of the region.
TEST_F(Render, CameraLooksAlongZWithXRightAndYUp) {
    camera(0, {0, 0, 0});
    box({2, 0, 6}, RED);
    box({-2, 0, 6}, BLUE);
    box({0, 2, 6}, GREEN);
    Image img = shot("axes");
    ASSERT_EQ(img.w, 1280);
    ASSERT_EQ(img.h, 800);
    // 90 degrees across 1280 pixels: tan(45) = 1 at the edge; 640 * (2 / 6) = 213 pixels out.
    EXPECT_TRUE(near(img.at(853, 400), {255, 0, 0}));
    EXPECT_TRUE(near(img.at(427, 400), {0, 0, 255}));
    // Vertically tan = 1 / 1.6 at the edge: 400 * (2 / 6) * 1.6 = 213 pixels up.
    EXPECT_TRUE(near(img.at(640, 187), {0, 255, 0}));
    EXPECT_TRUE(near(img.at(640, 400), {0, 0, 0}));
}

TEST_F(Render, FieldOfViewSpansTheLongerSideOfTheRegion) {
    struct Case {
        glm::vec4 region;
        bool horizontal;  // where the pole at 40 degrees off-axis should land
        int x, y;         // its expected pixel
    };
    // tan(40) = 0.8391: 640 * 0.8391 = 537 in a 1280-wide landscape window; in a 640 x 800
    // portrait half the FOV is vertical, so a bar 40 degrees up lands 400 * 0.8391 = 336 above centre.
    const Case cases[] = {{{0, 0, 1, 1}, true, 640 + 537, 400}, {{0, 0, 0.5f, 1}, false, 320, 400 - 336}};
    for (const Case& c : cases) {
        scene_reset();
        camera(0, {0, 0, 0}, {0, 0, 0}, c.region);
        float off = std::tan(glm::radians(40.0f)) * 10.0f;
        if (c.horizontal) box({off, 0, 10}, RED, {0.1f, 20.0f, 0.02f});
        else box({0, off, 10}, RED, {20.0f, 0.1f, 0.02f});
        Image img = shot("fov");
        EXPECT_TRUE(near(img.at(c.x, c.y), {255, 0, 0})) << "region x1 " << c.region.z;
        int dx = c.horizontal ? 10 : 0, dy = c.horizontal ? 0 : 10;
        EXPECT_TRUE(near(img.at(c.x - dx, c.y - dy), {0, 0, 0}));
        EXPECT_TRUE(near(img.at(c.x + dx, c.y + dy), {0, 0, 0}));
    }
}

// Culling must keep anything whose geometry reaches into view, wherever its origin lies.
TEST_F(Render, CullingKeepsWhatReachesIntoView) {
    camera(0, {0, 0, 0});
    // A box stretched by its parent, centred far off to the left, reaching the middle.
    Entity stretch = create();
    set_pos(stretch, {-25, 0, 10});
    set_scale(stretch, {50, 1, 1});
    box({0, 0, 0}, RED, glm::vec3(1.0f), stretch);
    // A mesh whose origin sits behind the camera while its square is straight ahead.
    MeshData m;
    m.pos = {{-1, 1, 60}, {1, 1, 60}, {1, 3, 60}, {-1, 3, 60}};
    m.idx = {0, 1, 2, 0, 2, 3};
    Entity far_mesh = create(Model::mesh);
    set_mesh(far_mesh, m);
    set_double_sided(far_mesh, true);
    set_pos(far_mesh, {0, 0, -50});
    set_color(far_mesh, GREEN);
    Image img = shot("culling");
    EXPECT_TRUE(near(img.at(320, 400), {255, 0, 0}));
    EXPECT_TRUE(near(img.at(640, 400 - 128), {0, 255, 0})) << "2 up at 10 ahead: 640 * 0.2 pixels";
}

TEST_F(Render, FogFadesWithEyeDistanceTowardTheFogColour) {
    render.fog_on = true;
    render.fog_color = {0.5f, 0.5f, 0.5f};
    render.fog_density = 0.08f;
    render.clear_color = {0.1f, 0.2f, 0.6f};
    camera(0, {0, 2, 0});
    Entity floor = create(Model::plane);
    set_pos(floor, {0, 0, 300});
    set_scale(floor, {2000, 1, 600});
    box({0, 2, 3}, RED);  // its face is 2.5 in front of the eye
    Image img = shot("fog");
    float f = std::exp(-0.08f * 2.5f);
    EXPECT_TRUE(near(img.at(640, 400), rgb(glm::mix(glm::vec3(0.5f), glm::vec3(1, 0, 0), f))));
    EXPECT_TRUE(near(img.at(200, 404), {128, 128, 128}, 3)) << "the floor far away is all fog";
    EXPECT_TRUE(near(img.at(200, 300), rgb({0.1f, 0.2f, 0.6f}), 1)) << "nothing drawn shows the clear colour";

    render.fog_on = false;
    Image clear = shot("fog_off");
    EXPECT_TRUE(near(clear.at(640, 400), {255, 0, 0}));
    EXPECT_TRUE(near(clear.at(200, 404), {255, 255, 255}));
}

// Texel rows run top first and the image is not mirrored, on a quad and on a cube's face.
TEST_F(Render, TexturesLandUprightAndUnmirrored) {
    Raster img(2, 2);
    img.set(0, 0, {255, 0, 0, 255});
    img.set(1, 0, {0, 255, 0, 255});
    img.set(0, 1, {0, 0, 255, 255});
    img.set(1, 1, {255, 255, 255, 255});
    Texture tex = texture_create(img);
    for (Model m : {Model::quad, Model::cube}) {
        scene_reset();
        camera(0, {0, 0, -2});
        Entity e = create(m);
        set_texture(e, tex);
        set_pos(e, {0, 0, m == Model::cube ? 0.5f : 0.0f});  // the face the camera sees at z = 0
        Image shot_img = shot("texture");
        // The unit face spans 0.5 / 2 of the half-width: 160 pixels each way.
        EXPECT_TRUE(near(shot_img.at(560, 330), {255, 0, 0})) << int(m);
        EXPECT_TRUE(near(shot_img.at(720, 330), {0, 255, 0})) << int(m);
        EXPECT_TRUE(near(shot_img.at(560, 470), {0, 0, 255})) << int(m);
        EXPECT_TRUE(near(shot_img.at(720, 470), {255, 255, 255})) << int(m);
    }
}

TEST_F(Render, SplitScreenCamerasKeepTheirMasksAndViewModels) {
    Entity cam1 = camera(0, {0, 2, 0}, {0, 0, 0}, {0, 0, 0.5f, 1});
    Entity cam2 = camera(1, {0, 2, 0}, {0, 180, 0}, {0.5f, 0, 1, 1});
    box({0, 2, 6}, RED, {20, 20, 0.2f});
    box({0, 2, -6}, GREEN, {20, 20, 0.2f});
    // Masks hide whole subtrees: the yellow box hangs under a node hidden from camera 1.
    Entity hide1 = create();
    set_hide_mask(hide1, 1);
    box({0, 2, 3}, {1, 1, 0, 1}, glm::vec3(1.0f), hide1);
    Entity hide2 = create();
    set_hide_mask(hide2, 2);
    box({0, 2, -3}, {0, 0, 1, 1}, glm::vec3(1.0f), hide2);
    // Each camera holds a view model, hidden from the other camera, behind a wall 0.5 ahead.
    set_hide_mask(cam1, 2);
    set_hide_mask(cam2, 1);
    Entity vm1 = box({0.5f, -0.4f, 1.0f}, {1, 0, 1, 1}, glm::vec3(0.2f), cam1);
    set_view_model(vm1, true);
    Entity vm2 = box({0.5f, -0.4f, 1.0f}, {0, 1, 1, 1}, glm::vec3(0.2f), cam2);
    set_view_model(vm2, true);
    Image img = shot("split_no_walls");
    EXPECT_TRUE(near(img.at(320, 300), {255, 0, 0})) << "camera 1 sees through the box hidden from it";
    EXPECT_TRUE(near(img.at(960, 300), {0, 255, 0})) << "camera 2 sees through the box hidden from it";
    // In a 640 x 800 half, tan(h/2) = 0.8: the face 0.9 ahead, 0.5 right and 0.4 down lands
    // 320 * (0.5 / 0.9) / 0.8 = 222 right of and 400 * 0.4 / 0.9 = 178 below the centre.
    EXPECT_TRUE(near(img.at(542, 578), {255, 0, 255}));
    EXPECT_TRUE(near(img.at(1182, 578), {0, 255, 255}));

    box({0, 2, 0.5f}, {1, 1, 1, 1}, {20, 20, 0.05f});
    box({0, 2, -0.5f}, {1, 1, 1, 1}, {20, 20, 0.05f});
    Image walled = shot("split_walls");
    EXPECT_TRUE(near(walled.at(320, 300), {255, 255, 255}));
    EXPECT_TRUE(near(walled.at(542, 578), {255, 0, 255})) << "view models draw over the world";
    EXPECT_TRUE(near(walled.at(1182, 578), {0, 255, 255}));
}

// A billboard turns to each camera separately, and its children are laid out in its space:
// seen from the side, two eyes side by side must still appear side by side.
TEST_F(Render, BillboardsFaceEachCameraWithTheirChildren) {
    camera(0, {0, 2, 0}, {0, 0, 0}, {0, 0, 0.5f, 1});
    camera(1, {10, 2, 10}, {0, -90, 0}, {0.5f, 0, 1, 1});
    Entity eyes = create();
    set_billboard(eyes, true);
    set_pos(eyes, {0, 2, 10});
    for (float side : {-0.6f, 0.6f}) {
        Entity eye = create(Model::quad, eyes);
        set_pos(eye, {side, 0, 0});
        set_scale(eye, 0.5f);
        set_color(eye, RED);
    }
    Image img = shot("billboards");
    // 0.6 / 10 of a half-width of 0.8: 320 * 0.075 = 24 pixels either side of each centre.
    for (int centre : {320, 960}) {
        EXPECT_TRUE(near(img.at(centre - 24, 400), {255, 0, 0})) << centre;
        EXPECT_TRUE(near(img.at(centre + 24, 400), {255, 0, 0})) << centre;
        EXPECT_TRUE(near(img.at(centre, 400), {0, 0, 0})) << centre;
    }
}

TEST_F(Render, BlendedSurfacesSortBackToFront) {
    camera(0, {0, 0, 0});
    // Created near first, so drawing in creation order would get the blend wrong.
    box({0, 0, 3}, {1, 0, 0, 0.5f}, {2, 2, 0.1f});
    box({0, 0, 6}, {0, 0, 1, 0.5f}, {8, 2, 0.1f});
    Raster glow(4, 4, {0, 255, 0, 128});  // a translucent texture blends even at colour alpha 1
    Entity g = create(Model::quad);
    set_texture(g, texture_create(glow, Filter::linear));
    set_pos(g, {-2.5f, 2, 5});
    Image img = shot("blend");
    // Red over (blue over black): 0.5 red + 0.25 blue.
    EXPECT_TRUE(near(img.at(640, 400), {128, 0, 64}, 3));
    EXPECT_TRUE(near(img.at(950, 400), {0, 0, 128}, 3)) << "the far box alone, right of the near one";
    EXPECT_TRUE(near(img.at(320, 144), {0, 128, 0}, 3));
}

TEST_F(Render, ManyColouredBoxesTakeAHandfulOfDrawCalls) {
    camera(0, {0, 20, -30}, {30, 0, 0});
    Texture stripes = texture_create(Raster(4, 4, {200, 200, 200, 255}));
    for (int i = 0; i < 2000; ++i) {
        Entity b = box({float(i % 50) - 25.0f, 0, float(i / 50)}, {float(i % 7) / 7.0f, float(i % 11) / 11.0f, 1, 1},
                       glm::vec3(0.5f));
        if (i % 2) set_texture(b, stripes);
    }
    shot("boxes");
    DrawStats s = last_draw_stats();
    EXPECT_EQ(s.instances, 2000);
    EXPECT_LT(s.draw_calls, 20);
}

TEST_F(Render, ChangedMeshesAndTexturesShowOnTheNextFrame) {
    camera(0, {0, 0, -2});
    auto square = [](glm::vec4 c) {
        MeshData m;
        m.pos = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        m.col = {c, c, c, c};
        m.idx = {0, 1, 2, 0, 2, 3};
        return m;
    };
    Entity mesh_e = create(Model::mesh);
    set_mesh(mesh_e, square(RED));
    set_double_sided(mesh_e, true);
    set_pos(mesh_e, {-1.2f, 0, 0});
    set_scale(mesh_e, 0.5f);
    Texture tex = texture_create(Raster(2, 2, {255, 0, 0, 255}));
    Entity cube = box({1.2f, 0, 0}, {1, 1, 1, 1});
    set_texture(cube, tex);

    Image before = shot("changes_before");
    EXPECT_TRUE(near(before.at(256, 400), {255, 0, 0}));
    EXPECT_TRUE(near(before.at(1024, 400), {255, 0, 0}));

    set_mesh(mesh_e, square(GREEN));
    texture_update(tex, Raster(2, 2, {0, 0, 255, 255}));
    Image after = shot("changes_after");
    EXPECT_TRUE(near(after.at(256, 400), {0, 255, 0}));
    EXPECT_TRUE(near(after.at(1024, 400), {0, 0, 255}));

    texture_free(tex);  // a missing texture draws as plain white
    destroy(mesh_e);
    Image freed = shot("changes_freed");
    EXPECT_TRUE(near(freed.at(256, 400), {0, 0, 0}));
    EXPECT_TRUE(near(freed.at(1024, 400), {255, 255, 255}));
}

TEST_F(Render, ShakeMovesTheViewAndLeavesNoTrace) {
    Entity cam = camera(0, {0, 0, 0});
    for (int i = 0; i < 12; ++i) box({float(i) - 6.0f, float(i % 3) - 1.0f, 5.0f + float(i % 4)}, {float(i) / 12.0f, 0.5f, 1, 1}, glm::vec3(0.4f));
    Image still = shot("shake_before");
    shake(1.0f);
    EXPECT_TRUE(shaking());
    EXPECT_FALSE(shot("shake_during") == still);
    for (int i = 0; i < 6; ++i) app_step(0.04f);
    EXPECT_FALSE(shaking());
    EXPECT_TRUE(shot("shake_after") == still);
    EXPECT_EQ(pos(cam), glm::vec3(0.0f));
}

TEST_F(Render, OverlayTextButtonsAndFields) {
    camera(0, {0, 0, 0});
    Ui left = ui_create(UiKind::text);
    ui_set_text(left, "MMMMMM\nMMM\n<red>MMMMMMMM");
    ui_set_origin(left, {-0.5f, 0.5f});
    ui_set_pos(left, {-0.7f, 0.4f});
    ui_set_text_scale(left, 2.0f);
    Ui right = ui_create(UiKind::text);
    ui_set_text(right, "MMMM\nMM");
    ui_set_origin(right, {0.5f, 0.0f});
    ui_set_pos(right, {0.7f, 0.0f});
    ui_set_text_scale(right, 2.0f);
    Ui button = ui_create(UiKind::button);
    ui_set_size(button, {0.4f, 0.1f});
    ui_set_pos(button, {0.0f, -0.3f});
    ui_set_color(button, {0.2f, 0.4f, 0.6f, 1.0f});
    ui_set_text(button, "OK");
    Image img = shot("overlay");

    auto to_px = [&](glm::vec2 p) {
        float ar = float(img.w) / float(img.h);
        return glm::ivec2(int((p.x + ar * 0.5f) * float(img.h)), int((0.5f - p.y) * float(img.h)));
    };
    struct Count {
        int white = 0, red = 0, other = 0;
    };
    auto count = [&](glm::ivec2 a, glm::ivec2 b) {  // a: top-left, b: bottom-right, in pixels
        Count c;
        for (int y = a.y; y < b.y; ++y)
            for (int x = a.x; x < b.x; ++x) {
                glm::ivec3 p = img.at(x, y);
                if (p.x > 200 && p.y > 200 && p.z > 200) ++c.white;
                else if (p.x > 200 && p.y < 100 && p.z < 100) ++c.red;
                else if (p != glm::ivec3(0)) ++c.other;
            }
        return c;
    };
    glm::vec4 b = ui_bounds(left);
    glm::ivec2 lo = to_px({b.x, b.w}), hi = to_px({b.z, b.y});
    int line = (hi.y - lo.y) / 3;
    Count top = count(lo, {hi.x, lo.y + 2 * line});
    Count bottom = count({lo.x, lo.y + 2 * line}, hi);
    EXPECT_GT(top.white, (hi.x - lo.x) * line / 10) << "white text fills its box";
    EXPECT_EQ(top.red, 0);
    EXPECT_GT(bottom.red, (hi.x - lo.x) * line / 10) << "the tag colours its line";
    Count outside = count({lo.x - 40, hi.y + 10}, {hi.x, hi.y + 60});
    EXPECT_EQ(outside.white + outside.red + outside.other, 0);

    // Right-aligned lines end at the same column.
    glm::vec4 rb = ui_bounds(right);
    glm::ivec2 rlo = to_px({rb.x, rb.w}), rhi = to_px({rb.z, rb.y});
    auto last_lit = [&](int y0, int y1) {
        int last = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = rlo.x - 5; x < rhi.x + 5; ++x)
                if (img.at(x, y).x > 128) last = std::max(last, x);
        return last;
    };
    int mid = (rlo.y + rhi.y) / 2;
    int end1 = last_lit(rlo.y, mid), end2 = last_lit(mid, rhi.y);
    EXPECT_GT(end1, rhi.x - 12);
    EXPECT_NEAR(end1, end2, 2);

    glm::ivec2 corner = to_px({-0.18f, -0.26f});
    EXPECT_TRUE(near(img.at(corner.x, corner.y), rgb({0.2f, 0.4f, 0.6f}), 1)) << "button fill";
    glm::ivec2 centre = to_px({0.0f, -0.3f});
    Count label = count(centre - glm::ivec2(30, 15), centre + glm::ivec2(30, 15));
    EXPECT_GT(label.white, 20) << "the label sits in the middle of the button";
    EXPECT_GT(last_draw_stats().overlay_calls, 0);
}

// Whatever shows nothing must cost nothing: a layer faded to alpha 0 (the descent's fade quad,
// screen flashes between hits) or a switched-off subtree never reaches a draw call.
TEST_F(Render, InvisibleLayersAndHiddenSubtreesDrawNothing) {
    camera(0, {0, 0, 0});
    struct Case {
        const char* what;
        float alpha;
        bool parent_on;
        int quads;  // overlay quads and scene instances each
    };
    const Case cases[] = {
        {"faded to nothing", 0.0f, true, 0},
        {"under a disabled parent", 1.0f, false, 0},
        {"barely visible", 0.02f, true, 1},
    };
    for (const Case& c : cases) {
        scene_reset();
        ui_reset();
        camera(0, {0, 0, 0});
        Ui layer_parent = ui_create(UiKind::node);
        ui_set_enabled(layer_parent, c.parent_on);
        Ui layer = ui_create(UiKind::quad, layer_parent);
        ui_set_size(layer, {4.0f, 1.2f});
        ui_set_color(layer, {0, 0, 0, c.alpha});
        Ui flat = ui_create(UiKind::quad);  // a bar at zero width covers no pixel either
        ui_set_size(flat, {0.0f, 0.012f});
        Entity group = create();
        set_enabled(group, c.parent_on);
        box({0, 0, 5}, {1, 0, 0, c.alpha}, glm::vec3(1.0f), group);
        shot("invisible");
        DrawStats s = last_draw_stats();
        EXPECT_EQ(s.overlay_quads, c.quads) << c.what;
        EXPECT_EQ(s.overlay_calls, c.quads) << c.what;
        EXPECT_EQ(s.instances, c.quads) << c.what;
        EXPECT_EQ(s.draw_calls, c.quads) << c.what;
    }
}

// A menu's dark background over the whole screen: where it is one colour the clear colour
// draws it, where the world shows through it is drawn, and an opaque one hides the world.
TEST_F(Render, ScreenFillingBackgroundsBecomeTheClearColour) {
    struct Case {
        const char* what;
        float alpha;
        bool world;        // a red wall behind it
        int quads;         // overlay quads drawn, the small label included
        int scene_calls;
        glm::vec3 seen;    // at the centre
    };
    const glm::vec3 bg{0.04f, 0.03f, 0.02f}, clear{0.0f, 0.2f, 0.4f};
    const Case cases[] = {
        {"over nothing", 0.97f, false, 1, 0, glm::mix(clear, bg, 0.97f)},
        {"over the world", 0.97f, true, 2, 1, glm::mix(glm::vec3(1, 0, 0), bg, 0.97f)},
        {"opaque over the world", 1.0f, true, 1, 0, bg},
    };
    for (const Case& c : cases) {
        scene_reset();
        ui_reset();
        render.clear_color = clear;
        camera(0, {0, 0, 0});
        if (c.world) box({0, 0, 5}, RED, {50, 50, 1});
        Ui back = ui_create(UiKind::quad);
        ui_set_size(back, {2.0f, 1.2f});
        ui_set_color(back, glm::vec4(bg, c.alpha));
        Ui label = ui_create(UiKind::quad);
        ui_set_size(label, {0.1f, 0.1f});
        ui_set_pos(label, {0.5f, 0.3f});
        ui_set_color(label, GREEN);
        Image img = shot("background");
        DrawStats s = last_draw_stats();
        EXPECT_EQ(s.overlay_quads, c.quads) << c.what;
        EXPECT_EQ(s.draw_calls, c.scene_calls) << c.what;
        EXPECT_TRUE(near(img.at(640, 400), rgb(c.seen), 1)) << c.what;
        EXPECT_TRUE(near(img.at(640 + 400, 400 - 240), {0, 255, 0}, 0)) << c.what << ": what lies in front still shows";
    }
}

// Parts of a split mesh deep in the fog may only be left out where the fog hides them against
// a background of the fog's colour; in front of any other background they still show.
TEST_F(Render, SplitMeshesLeaveOutOnlyWhatTheFogHides) {
    // A white floor 300 long in strips of 10, its far end deep in the fog.
    MeshData strips;
    for (int i = 0; i < 30; ++i) {
        float z0 = float(i) * 10.0f, z1 = z0 + 10.0f;
        uint32_t base = uint32_t(strips.pos.size());
        strips.pos.insert(strips.pos.end(), {{-20, 0, z0}, {20, 0, z0}, {20, 0, z1}, {-20, 0, z1}});
        strips.idx.insert(strips.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        strips.parts.push_back({uint32_t(6 * i), 6, {-20, 0, z0}, {20, 0, z1}});
    }
    MeshData whole = strips;
    whole.parts.clear();
    struct Case {
        glm::vec3 clear;
        bool fog_hides;
    };
    const glm::vec3 fog{0.2f, 0.3f, 0.4f};
    for (Case c : {Case{fog, true}, Case{{0.0f, 0.0f, 0.0f}, false}}) {
        Image pics[2];
        for (int split = 0; split < 2; ++split) {
            scene_reset();
            render.fog_on = true;
            render.fog_color = fog;
            render.fog_density = 0.05f;
            render.clear_color = c.clear;
            camera(0, {0, 2, 0}, {4, 0, 0});
            Entity e = create(Model::mesh);
            set_mesh(e, split ? strips : whole);
            set_double_sided(e, true);
            pics[split] = shot("fog_strips");
            if (split) {
                int parts = last_draw_stats().mesh_parts;
                // ln(510) / 0.05 = 125: beyond it every colour is within half a step of the fog.
                if (c.fog_hides) EXPECT_LT(parts, 14);
                else EXPECT_EQ(parts, 30);
            }
        }
        int worst = 0;
        for (size_t k = 0; k < pics[0].px.size(); ++k) worst = std::max(worst, std::abs(int(pics[0].px[k]) - int(pics[1].px[k])));
        EXPECT_LE(worst, 1) << "clear colour (" << c.clear.x << ", " << c.clear.y << ", " << c.clear.z << ")";
    }
}

// Real SDL events through the frame loop: key names, "+" on any layout, held keys.
TEST_F(Render, SdlEventsBecomeKeyNames) {
    std::vector<std::string> got;
    set_input_handler([&](const std::string& k) { got.push_back(k); });
    auto key = [](SDL_Keycode sym, SDL_Scancode code, Uint16 mod, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode code;
        Uint16 mod;
        const char* name;  // empty: nothing reaches the game
    };
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 0, "a"},
        {SDLK_7, SDL_SCANCODE_7, 0, "7"},
        {SDLK_F12, SDL_SCANCODE_F12, 0, "f12"},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0, "enter"},
        {SDLK_TAB, SDL_SCANCODE_TAB, 0, "tab"},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, "+"},
        {SDLK_PLUS, SDL_SCANCODE_EQUALS, 0, "+"},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LSHIFT, "+"},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0, ""},
        {SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL, "ctrl+v"},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 0, ""},
    };
    for (const Case& c : cases) {
        got.clear();
        key(c.sym, c.code, c.mod, true);
        key(c.sym, c.code, c.mod, false);
        app_step(0.01f);
        std::vector<std::string> want;
        if (*c.name) want.push_back(c.name);
        EXPECT_EQ(got, want) << c.sym;
    }

    // Shift+"=" held, then Shift let go first: the release still ends "+".
    key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true);
    key(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_SHIFT, true);
    key(SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LSHIFT, true);
    key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_RSHIFT, false);
    app_step(0.01f);
    EXPECT_TRUE(key_held("+"));
    EXPECT_TRUE(key_held("shift")) << "the other shift is still down";
    key(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, false);
    key(SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0, false);
    app_step(0.01f);
    EXPECT_FALSE(key_held("+"));
    EXPECT_FALSE(key_held("shift"));

    // The pointer arrives in overlay coordinates and clicks reach the game.
    got.clear();
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 1280;
    move.motion.y = 200;
    SDL_PushEvent(&move);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    SDL_PushEvent(&click);
    app_step(0.01f);
    EXPECT_NEAR(mouse_pos().x, 0.8f, 1e-4f);
    EXPECT_NEAR(mouse_pos().y, 0.25f, 1e-4f);
    EXPECT_EQ(got, std::vector<std::string>{"left mouse down"});
}

}  // namespace
