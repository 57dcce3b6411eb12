/*
 * Builds weapon and item models in an otherwise empty scene and checks the resulting entity trees
 * by reading back colours, scales, parents and enabled flags; nothing is rendered. The fixture
 * resets the scene and makes the startup textures before it creates the root. Weapon tests rebuild
 * on that one root, so they also notice parts left over from the previous build, while item tests
 * use the entity the builder returns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/textures.h"
#include "base/random.h"
#include "core/color.h"
#include "engine/scene.h"
#include "items/models.h"

using namespace mv;

namespace {

struct Models : ::testing::Test {
    engine::Entity root;
    void SetUp() override {
        engine::scene_reset();
        make_startup_textures();
        root = engine::create();
    }
    // Every box under `e`, as (colour, size) in creation order.
    static std::vector<std::pair<glm::vec4, glm::vec3>> boxes(engine::Entity e) {
        std::vector<std::pair<glm::vec4, glm::vec3>> out;
        for (engine::Entity c : engine::children(e)) {
            if (engine::model(c) == engine::Model::cube) out.emplace_back(engine::color(c), engine::scale(c));
            // Descending right after the child itself gives a depth-first list, so two models can
            // be compared index by index. A child that is no cube is left out, but its own
            // children are still searched.
            for (auto& b : boxes(c)) out.push_back(b);
        }
        return out;
    }
    static int count_colour(engine::Entity e, const char* hex) {
        auto all = boxes(e);
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](auto& b) { return b.first == C(hex); }));
    }
};

}  // namespace

TEST_F(Models, EmptyHandsAndTierMarks) {
    WeaponInst fists{"faust", 4};
    BowParts b = build_weapon_model(root, &fists);
    EXPECT_TRUE(engine::children(root).empty());
    EXPECT_FALSE(b.string_e);
    build_weapon_model(root, nullptr);
    EXPECT_TRUE(engine::children(root).empty());

    struct Case {
        int tier;
        int runes, corrosion;
    };
    // Tiers 4 and 9 both give three rune boxes, so the marks do not grow with the tier there; 0
    // and -3 both give one corrosion box. The root is reused: were old parts kept, the second case
    // would count six runes.
    for (Case c : {Case{4, 3, 0}, Case{9, 3, 0}, Case{0, 0, 1}, Case{-3, 0, 1}, Case{2, 0, 0}}) {
        WeaponInst sword{"schwert", c.tier};
        build_weapon_model(root, &sword);
        EXPECT_EQ(count_colour(root, "#3ae8ff"), c.runes) << c.tier;
        EXPECT_EQ(count_colour(root, "#2a241e"), c.corrosion) << c.tier;
        EXPECT_EQ(engine::scale(root), glm::vec3(1.0f));
    }
}

TEST_F(Models, TheBowKeepsItsStringAndArrowApart) {
    WeaponInst bow{"bogen", 2};
    BowParts b = build_weapon_model(root, &bow);
    ASSERT_TRUE(b.string_e && b.arrow_e);
    EXPECT_EQ(engine::parent_of(b.string_e), root);
    EXPECT_FALSE(engine::enabled(b.arrow_e)) << "shown only while drawn";
    EXPECT_EQ(engine::children(b.arrow_e).size(), 3u);
    EXPECT_EQ(engine::scale(root), glm::vec3(0.6f));
    // Building on the same root destroys the bow's parts, so the handles in b are stale from here
    // on.
    WeaponInst sword{"schwert", 2};
    build_weapon_model(root, &sword);
    EXPECT_FALSE(engine::alive(b.string_e)) << "the old model is gone";
}

TEST_F(Models, GroundModels) {
    // A bow or fists on the floor lie as a blade; a head is a plain grey cube.
    for (const char* type : {"bogen", "faust"}) {
        engine::Entity e = build_item_model("waffe", WeaponInst{type, 3});
        auto b = boxes(e);
        ASSERT_EQ(b.size(), 4u) << type;
        EXPECT_EQ(b[2].second, glm::vec3(0.55f, 0.05f, 0.09f)) << type;
    }
    auto head = boxes(build_item_model("kopf"));
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].first, C("#aaaaaa"));
    EXPECT_EQ(head[0].second, glm::vec3(0.25f));
    EXPECT_EQ(boxes(build_item_model("schild")).size(), 1u) << "a shield without its tier";

    // The unknown dark-red potion is the healing potion plus a cork.
    auto heal = boxes(build_item_model("htrank"));
    auto red = boxes(build_item_model("utrank", std::string("rot2")));
    ASSERT_EQ(red.size(), heal.size() + 1);
    EXPECT_TRUE(std::equal(heal.begin(), heal.end(), red.begin()));

    // The yaw is the model's only draw: one rr() after the parts.
    seed(5);
    RandomState before = get_state();
    build_item_model("pfeil");
    set_state(before);
    rr(0.0, 360.0);
    RandomState one = get_state();
    seed(5);
    build_item_model("pfeil");
    // Compares the generator's position, which shows how much was drawn but not the range asked
    // for.
    EXPECT_EQ(get_state().mti, one.mti);
}
