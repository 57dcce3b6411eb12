// A built level through the real renderer: torchlight on the walls, fog at the far end of a
// long corridor, and the red fog of the last level, read back from saved screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>


#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/level.h"
#include "core/run.h"
#include "core/settings.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "engine/app.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/tween.h"
#include "tests/support/screenshot.h"

namespace fs = std::filesystem;
using namespace mv;

namespace {

// A corridor one tile wide and 60 long along z, with one torch on its west wall near the start.
void corridor_level(int depth) {
    level = Level{};
    level.GW = 3;
    level.GH = 60;
    level.grid.assign(size_t(level.GW) * level.GH, 0);
    for (int z = 0; z < level.GH; ++z) level.grid[size_t(z) * level.GW + 1] = 1;
    level.torches.push_back({4.35, 14.0, {-1, 0}, {}, 0.0});
    run = mv::Run{};
    run.depth = depth;
    build_level();
}

class LevelShot : public ::testing::Test {
protected:
    static inline bool have_gl = false;
    static inline fs::path dir;

    static void SetUpTestSuite() {
        engine::AppConfig cfg;
        cfg.headless = false;
        cfg.vsync = false;
        have_gl = engine::app_init(cfg);
        dir = fs::temp_directory_path() / ("morvath_levelshot_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() {
        if (have_gl) engine::app_shutdown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void SetUp() override {
        if (!have_gl) GTEST_SKIP() << "no window with a GL 3.3 context (tests that draw need SDL_VIDEODRIVER=offscreen)";
        engine::scene_reset();
        engine::ui_reset();
        engine::tweens_reset();
        engine::render = engine::RenderState{};
        level_scene = LevelScene{};
        SETTINGS = Settings{};
        make_startup_textures();
    }

    // The first player's eye at (x, z), looking along heading `yaw`.
    Image look(const std::string& name, double x, double z, float yaw) {
        engine::Entity cam = engine::create();
        engine::set_pos(cam, {float(x), EYE, float(z)});
        engine::set_rot(cam, {0.0f, yaw, 0.0f});
        engine::render.cams[0] = engine::Camera{cam, true, 82.0f};
        std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(engine::draw_and_save(path));
        engine::destroy(cam);
        Image s = load_png(path);
        if (s.px.empty()) ADD_FAILURE() << "unreadable screenshot " << path;
        return s;
    }
};

// Averages a small patch, so single dark mortar texels do not decide the colour.
glm::ivec3 patch(const Image& s, int cx, int cy) {
    glm::ivec3 sum(0);
    int n = 0;
    for (int y = cy - 12; y <= cy + 12; ++y)
        for (int x = cx - 12; x <= cx + 12; ++x, ++n) sum += s.at(x, y);
    return sum / n;
}

}  // namespace

TEST_F(LevelShot, WallsGlowWarmNearATorchAndColdFarFromIt) {
    corridor_level(1);
    // From the far side of the corridor, looking at the west wall: beside and below the torch,
    // then the same wall thirty tiles on, where only the ambient reaches.
    Image near = look("torch", 7.5, 14.0, -90.0f);
    Image far = look("dark", 7.5, 134.0, -90.0f);
    ASSERT_EQ(near.w, 1280);
    ASSERT_EQ(near.h, 800);
    glm::ivec3 lit = patch(near, 950, 600), dark = patch(far, 950, 600);
    EXPECT_GT(lit.x, dark.x + 25) << "brighter near the torch";
    EXPECT_GT(lit.x - lit.z, 20) << "and warm: red well above blue";
    EXPECT_LT(std::abs(dark.x - dark.z), 8) << "grey-violet ambient far away";
}

TEST_F(LevelShot, TheFarEndOfACorridorFadesIntoTheFogColour) {
    struct Case {
        int depth;
        glm::ivec3 fog;
    };
    for (Case c : {Case{1, {0, 0, 0}}, Case{10, {23, 4, 4}}}) {
        corridor_level(c.depth);
        Image s = look("fog" + std::to_string(c.depth), 6.0, 2.0, 0.0f);
        glm::ivec3 end = s.at(640, 400);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(end[i], c.fog[i], 2) << "depth " << c.depth << " channel " << i;
        // The end matches the background too; the torchlit start shows the corridor is really there.
        int brightest = 0;
        for (int y = 0; y < s.h; y += 4)
            for (int x = 0; x < s.w; x += 4) brightest = std::max(brightest, s.at(x, y).x);
        EXPECT_GT(brightest, c.fog.x + 60) << "depth " << c.depth;
    }
}

// The level meshes go out in chunks, and the renderer leaves out the chunks outside the view or
// lost in the fog. Seen from anywhere, the picture must be the one the whole level would give
// drawn double-sided and in one piece each, within one colour step, while most chunks stay home.
TEST_F(LevelShot, ChunkCullingKeepsWhatTheCameraSees) {
    run = mv::Run{};
    run.depth = 9;
    run.force_jaeger = true;  // a largest level, 56 x 56 tiles
    seed(level_seed(7, run.depth));
    generate_level();
    build_level();
    ASSERT_EQ(level.GW, 56);
    const engine::Entity meshes[3] = {level_scene.walls_e, level_scene.floors_e, level_scene.ceils_e};
    size_t parts = 0;
    for (engine::Entity e : meshes) parts += engine::mesh(e)->parts.size();

    struct View {
        double x, z;
        float yaw;
    };
    const glm::vec2 room = {float(level.rooms[1].x + level.rooms[1].w / 2) * TILE + 2.0f,
                            float(level.rooms[1].y + level.rooms[1].h / 2) * TILE + 2.0f};
    std::vector<View> views;
    for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
        views.push_back({level.entrance.x, level.entrance.z, yaw});
        views.push_back({room.x, room.y, yaw + 45.0f});
    }
    // With the fog as built, and without fog, where only the view can leave chunks out.
    std::vector<Image> culled;
    std::vector<int> drawn;
    for (bool fog : {true, false}) {
        engine::render.fog_on = fog;
        for (const View& v : views) {
            culled.push_back(look("chunked", v.x, v.z, v.yaw));
            drawn.push_back(engine::last_draw_stats().mesh_parts);
        }
    }
    for (engine::Entity e : meshes) {
        engine::MeshData whole = *engine::mesh(e);
        whole.parts.clear();
        engine::set_mesh(e, std::move(whole));
        engine::set_double_sided(e, true);
    }
    for (size_t i = 0; i < culled.size(); ++i) {
        engine::render.fog_on = i < views.size();
        const View& v = views[i % views.size()];
        Image full = look("whole", v.x, v.z, v.yaw);
        ASSERT_EQ(full.px.size(), culled[i].px.size());
        int worst = 0;
        for (size_t k = 0; k < full.px.size(); ++k) worst = std::max(worst, std::abs(int(full.px[k]) - int(culled[i].px[k])));
        EXPECT_LE(worst, 1) << "view " << i;
        EXPECT_GT(drawn[i], 0) << "view " << i;
        // Behind the camera is always left out; with fog, most of the level is too.
        size_t most = i < views.size() ? parts / 2 : parts;
        EXPECT_LT(size_t(drawn[i]), most) << "view " << i;
    }
}
