#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/textures.h"
#include "base/files.h"
#include "base/random.h"
#include "core/game.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "tests/support/temp_cwd.h"
#include "ui/bestiary.h"

using namespace mv;

namespace {

struct BestiaryTest : ::testing::Test {
    TempCwd cwd;
    void SetUp() override {
        engine::ui_reset();
        engine::scene_reset();
        bestiary = Bestiary{};
        game = Game{};
    }
    void TearDown() override {
        bestiary = Bestiary{};
        engine::scene_reset();
        engine::ui_reset();
    }
    static void write(const std::string& text) { std::ofstream(BEAST_FILE, std::ios::binary) << text; }
    static bool page_shows(const std::string& s) {
        for (engine::Ui u : bestiary.widgets)
            if (engine::ui_text(u) == s) return true;
        return false;
    }
};

}  // namespace

// A hand-edited or damaged file never stops the book: only names count, anything else is passed over.
TEST_F(BestiaryTest, LoadingKeepsOnlyTextEntries) {
    struct Case {
        const char* file;
        std::set<std::string> want;
    };
    const Case cases[] = {
        {"[\"goblin\", 3, null, [\"ghul\"], {\"a\": 1}, true, \"ratte\"]", {"goblin", "ratte"}},
        {"42", {}},
        {"\"ratte\"", {}},
        {"{\"ratte\": true}", {}},
        {"[\"ratte\", ", {}},
        {"\xff\xfe", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bestiary.seen_monsters.clear();
        write(c.file);
        load_seen();
        EXPECT_EQ(bestiary.seen_monsters, c.want);
        // The book opens on it all the same.
        show_bestiary();
        EXPECT_TRUE(page_shows(c.want.count("ratte") ? "Riesenratte" : "???"));
        close_bestiary();
    }
    std::filesystem::remove(BEAST_FILE);
    bestiary.seen_monsters = {"skelett"};
    load_seen();  // a missing file leaves the set as it is
    EXPECT_EQ(bestiary.seen_monsters, std::set<std::string>{"skelett"});
}

TEST_F(BestiaryTest, MeetingAKindUnlocksItOnceAndTheFileStaysSorted) {
    mark_seen("skelett");
    mark_seen("dummy");  // the training dummy is never a page
    mark_seen("goblin");
    EXPECT_EQ(*read_file(BEAST_FILE), "[\"goblin\", \"skelett\"]");
    std::filesystem::remove(BEAST_FILE);
    mark_seen("goblin");  // known already: nothing is rewritten
    EXPECT_FALSE(file_exists(BEAST_FILE));

    // A file that cannot be written (here a folder in its place) still lets the set grow.
    std::filesystem::create_directory(BEAST_FILE);
    mark_seen("ratte");
    EXPECT_TRUE(bestiary.seen_monsters.count("ratte"));
    bestiary.seen_monsters.clear();
    load_seen();
    EXPECT_TRUE(bestiary.seen_monsters.empty());
}

TEST_F(BestiaryTest, PagesBrowseRoundAndTheViewComesBackAsItWas) {
    seed(3);
    make_startup_textures();
    engine::Entity level = engine::create();
    engine::Entity off = engine::create();
    engine::set_enabled(off, false);
    engine::render.fog_on = true;
    engine::render.cams[1].active = true;
    bestiary.seen_monsters = {"ratte"};

    show_bestiary();
    EXPECT_TRUE(page_shows("Riesenratte"));
    EXPECT_TRUE(page_shows("Vorkommen: Die Minen bis Das Labyrinth"));
    EXPECT_TRUE(page_shows("Entdeckt: 1 / 17   (\u2039 \u203a bl\u00e4ttern)"));
    EXPECT_TRUE(engine::alive(bestiary.model));
    EXPECT_FALSE(engine::enabled(level));
    EXPECT_FALSE(engine::render.fog_on);
    EXPECT_FALSE(engine::render.cams[1].active);

    bestiary_nav(-1);  // back from the first page: the last
    EXPECT_EQ(bestiary.idx, 16);
    EXPECT_TRUE(page_shows("17 / 17"));
    EXPECT_TRUE(page_shows("???"));
    EXPECT_FALSE(engine::alive(bestiary.model));
    EXPECT_FALSE(engine::enabled(level));  // a locked page shows no level behind it either
    bestiary_nav(1);
    EXPECT_EQ(bestiary.idx, 0);

    engine::Entity model = bestiary.model;
    glm::vec3 r0 = engine::rot(model);
    update_bestiary(0.5);
    EXPECT_NEAR(engine::rot(model).y - r0.y, 21.0f, 1e-3);

    close_bestiary();
    EXPECT_TRUE(engine::enabled(level));
    EXPECT_FALSE(engine::enabled(off));  // switched off before: stays off
    EXPECT_TRUE(engine::render.fog_on);
    EXPECT_TRUE(engine::render.cams[1].active);
    EXPECT_FALSE(engine::alive(model));
}

TEST(BestiaryText, WrapAndValues) {
    EXPECT_EQ(_wrap("Teilt sich beim Tod in Mini-Schleime. Nutze Fl\u00e4chenschaden oder Feuer.", 34),
              "Teilt sich beim Tod in\nMini-Schleime. Nutze\nFl\u00e4chenschaden oder Feuer.");
    EXPECT_EQ(_wrap("  ein   zwei  ", 34), "ein zwei");
    EXPECT_EQ(beast_values_line(18, 4, 3.6), "LP 18   Schaden 4   Tempo 3.6");
    EXPECT_EQ(beast_values_line(9999, 0, 2.0), "LP 9999   Schaden 0   Tempo 2.0");
    EXPECT_EQ(beast_info("dummy").vorkommen, "?");
    EXPECT_EQ(BEAST_ORDER.size(), 17u);
    for (const std::string& k : BEAST_ORDER) EXPECT_NE(beast_info(k).tactics, "") << k;
}

// Every model, long, flat, hanging or tall, stands whole in the room right of the text whatever
// the window's shape, at every angle of its turn: the camera frames the turning model's reach.
TEST(BestiaryStage, TheTurningModelStaysInsideItsRoom) {
    struct Model {
        const char* what;
        float reach, low, high;
    } models[] = {{"a long rat", 1.3f, 0.0f, 0.55f},
                  {"a bat around its middle", 0.9f, -0.35f, 0.3f},
                  {"a tall troll", 0.8f, 0.0f, 3.3f},
                  {"a wide slime", 1.1f, 0.0f, 0.9f}};
    for (float aspect : {0.875f, 1.25f, 1.6f, 21.0f / 9.0f}) {
        const glm::vec4 room = stage_room(aspect);
        for (const Model& m : models) {
            SCOPED_TRACE(std::string(m.what) + " at " + std::to_string(aspect));
            const StageView v = frame_stage(m.reach, m.low, m.high, aspect, 30.0f);
            const glm::vec3 fwd = glm::normalize(v.target - v.eye);
            const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), fwd));
            const glm::vec3 up = glm::cross(fwd, right);
            float t = std::tan(glm::radians(30.0f) / 2.0f);
            if (aspect > 1.0f) t /= aspect;
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (int a = 0; a < 72; ++a)
                for (float y : {m.low, m.high}) {
                    const float ang = glm::radians(5.0f * static_cast<float>(a));
                    const glm::vec3 rel = glm::vec3(m.reach * std::sin(ang), y, m.reach * std::cos(ang)) - v.eye;
                    const float z = glm::dot(rel, fwd);
                    ASSERT_GT(z, 0.0f);
                    const float sx = glm::dot(rel, right) / (2.0f * t * z), sy = glm::dot(rel, up) / (2.0f * t * z);
                    x0 = std::min(x0, sx);
                    x1 = std::max(x1, sx);
                    y0 = std::min(y0, sy);
                    y1 = std::max(y1, sy);
                }
            EXPECT_GE(x0, room.x - 1e-4f);
            EXPECT_LE(x1, room.z + 1e-4f);
            EXPECT_GE(y0, room.y - 1e-4f);
            EXPECT_LE(y1, room.w + 1e-4f);
            // Framed, not lost: it fills the room along at least one side.
            EXPECT_GT(std::max((x1 - x0) / (room.z - room.x), (y1 - y0) / (room.w - room.y)), 0.6f);
        }
    }
}

// "Vorkommen" says where a player meets the creature: the biomes the level pools (and the rat
// holes) bring it to, as the levels' titles name them; creatures no pool brings keep their entry.
TEST(BestiaryOccurrence, NamesTheBiomesTheLevelsBringTheCreatureTo) {
    const std::pair<const char*, const char*> cases[] = {
        {"schleim", "Die Minen, Die S\u00fcmpfe"},
        {"ratte", "Die Minen bis Das Labyrinth"},
        {"skelett", "Die Minen, Das Labyrinth bis Die H\u00f6lle"},
        {"goblin", "Die S\u00fcmpfe, Das Labyrinth"},
        {"daemon", "Die Ruinen, Die H\u00f6lle"},
        {"boss", "Ebene 10"},
        {"steinwaechter", "Schrein-Pr\u00fcfung"},
    };
    for (const auto& [key, where] : cases) EXPECT_EQ(beast_info(key).vorkommen, where) << key;
}
