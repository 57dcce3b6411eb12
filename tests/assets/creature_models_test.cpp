/*
 * Builds creature models from box parts and inspects the resulting scene entities: how they are
 * grouped, where they sit and how they are coloured. Limbs are pivot entities with boxes as
 * children, and the head parts hang under a group of their own, so many checks count or walk
 * children. World-space bounds of the boxes decide whether a body hangs together. The last test
 * compares the random generator's state before and after building, since models must not disturb
 * level generation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "assets/creature_models.h"
#include "assets/textures.h"
#include "base/random.h"
#include "core/color.h"
#include "creatures/catalogue.h"
#include "engine/scene.h"

using namespace mv;

namespace {

class CreatureModels : public ::testing::Test {
protected:
    // The seed comes before the textures because making them draws random numbers; this way each
    // test starts from the same textures and generator state.
    void SetUp() override {
        engine::scene_reset();
        seed(5);
        make_startup_textures();
    }
};

glm::dvec3 rgb(const char* hex) { return glm::dvec3(glm::vec3(C(hex))); }

// Compares channel by channel with a small tolerance, because engine colours are floats while base
// colours and light are doubles.
bool same_colour(glm::dvec3 a, glm::dvec3 b) { return glm::all(glm::lessThan(glm::abs(a - b), glm::dvec3(1e-6))); }

struct Box {
    glm::vec3 lo, hi;
};

// The world-space bounds of a part at rest.
Box bounds(engine::Entity e) {
    glm::mat4 w = engine::world_matrix(e);
    // Starts inside out, so the first corner replaces both ends.
    Box b{glm::vec3(1e9f), glm::vec3(-1e9f)};
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the corner of a unit cube centred on its origin: i = 5
        // gives (0.5, -0.5, 0.5). For a turned part the result is the upright box around it, which
        // can be larger than the part itself.
        glm::vec4 c(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f, 1.0f);
        glm::vec3 p = glm::vec3(w * c);
        b.lo = glm::min(b.lo, p);
        b.hi = glm::max(b.hi, p);
    }
    return b;
}

// Boxes touch unless a gap wider than eps separates them on some axis. With eps 0.004, an edge at
// 1.000 and one at 1.003 still count as touching.
bool touching(const Box& a, const Box& b, float eps) {
    for (int k = 0; k < 3; ++k)
        if (a.hi[k] + eps < b.lo[k] || b.hi[k] + eps < a.lo[k]) return false;
    return true;
}

// Parts that no chain of touching boxes links to the first (the body).
std::vector<size_t> loose_parts(const MonsterModel& m, float eps) {
    std::vector<Box> b;
    for (const MPart& p : m.parts) b.push_back(bounds(p.e));
    std::vector<bool> reached(b.size(), false);
    // Spreads outward from part 0 through every touching neighbour. The list must hold at least
    // one part, since index 0 is marked without a check.
    std::vector<size_t> todo{0};
    reached[0] = true;
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t j = 0; j < b.size(); ++j)
            if (!reached[j] && touching(b[i], b[j], eps)) {
                // Marked when queued and not when visited, so no part enters the list twice and
                // the loop ends.
                reached[j] = true;
                todo.push_back(j);
            }
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < b.size(); ++i)
        if (!reached[i]) out.push_back(i);
    return out;
}

std::vector<engine::Entity> kids(engine::Entity e) { return engine::children(e); }
bool is_child(engine::Entity parent, engine::Entity e) { return engine::parent_of(e) == parent; }

TEST_F(CreatureModels, EveryCatalogueKindHasItsHeadPartsUnderItsHeadGroup) {
    for (const MonDef& d : MON) {
        SCOPED_TRACE(d.key);
        MonsterModel m = build_monster_model(d.key, d.h, {});
        ASSERT_FALSE(m.parts.empty());
        // Nothing sinks out of sight below the floor.
        if (d.key != "fledermaus") {
            for (const MPart& p : m.parts) EXPECT_GT(bounds(p.e).hi.y, 0.0f);
        }

        bool headless = d.key == "mimik" || d.key == "schleim" || d.key == "minischleim";
        // These three kinds have neither a head group nor a head box; the remaining checks in the
        // loop apply to the others.
        EXPECT_EQ(bool(m.headg), !headless);
        int heads = 0;
        for (const MPart& p : m.parts) heads += p.is_head;
        EXPECT_EQ(heads, headless ? 0 : 1);
        if (headless) continue;
        // Dismemberment throws headg off whole and every other part alone: it must hold boxes only,
        // among them the head box.
        for (engine::Entity k : kids(m.headg)) EXPECT_EQ(engine::model(k), engine::Model::cube);
        for (const MPart& p : m.parts)
            if (p.is_head) {
                EXPECT_TRUE(is_child(m.headg, p.e));
            }
        // Eyes look forward: every glowing eye-sized part of the head sits in front of the head box.
        const MPart& head = *std::find_if(m.parts.begin(), m.parts.end(), [](const MPart& p) { return p.is_head; });
        Box hb = bounds(head.e);
        for (const MPart& p : m.parts)
            if (is_child(m.headg, p.e) && p.glow && d.key != "boss") {
                // Forward is +z, so the front face of a glowing part must reach at least as far as
                // that of the head box.
                EXPECT_GE(bounds(p.e).hi.z, hb.hi.z);
            }
    }
}

// What the creature sheet showed: arms, tails and weapons hanging in the air beside the body.
TEST_F(CreatureModels, EveryCatalogueKindIsOnePiece) {
    for (const MonDef& d : MON) {
        MonsterModel m = build_monster_model(d.key, d.h, {});
        // The allowed gap grows with the creature: at height 2.0 it is 0.008, the same value the
        // armed humanoids below get.
        EXPECT_EQ(loose_parts(m, 0.004f * float(d.h)), std::vector<size_t>{}) << d.key;
    }
    for (const char* weapon : {"sword", "club", "axe", "staff", "bow"}) {
        HumanoidOpts o;
        o.weapon = weapon;
        EXPECT_EQ(loose_parts(build_humanoid({}, 2.0, "#e0b088", "#6a5a48", o), 0.008f), std::vector<size_t>{}) << weapon;
    }
}

TEST_F(CreatureModels, UnknownKeysGiveThePlainGreyHumanoid) {
    MonsterModel m = build_monster_model("gibtsnicht", 2.0, {});
    ASSERT_EQ(m.parts.size(), 8u);  // body, head, two eyes, two legs, two arms
    EXPECT_TRUE(same_colour(m.parts[0].base_c, rgb("#888888")));
    EXPECT_EQ(m.leg_axis, LegAxis::x);
    // Legs have their own darker grey, and the colour sits on the box under the pivot, not on the
    // pivot.
    for (const Limb& l : m.legs) EXPECT_EQ(engine::color(kids(l.e).at(0)), C("#555555"));
    for (const Limb& arm : m.arms) EXPECT_EQ(kids(arm.e).size(), 1u);
    EXPECT_FALSE(m.tail);
    EXPECT_FALSE(m.mimik_lid);
}

TEST_F(CreatureModels, LimbListsRunLeftBeforeRightInTheOrderAnimationAlternates) {
    MonsterModel rat = build_monster_model("ratte", 0.9, {});
    ASSERT_EQ(rat.legs.size(), 4u);
    // Signs of x and z for each leg: negative x is left, negative z is rear.
    const float want[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};  // left rear, left front, right rear, right front
    for (size_t i = 0; i < 4; ++i) {
        glm::vec3 p = engine::pos(rat.legs[i].e);
        EXPECT_EQ(std::signbit(p.x), want[i][0] < 0) << i;
        EXPECT_EQ(std::signbit(p.z), want[i][1] < 0) << i;
    }

    MonsterModel sp = build_monster_model("spinne", 1.0, {});
    ASSERT_EQ(sp.legs.size(), 8u);
    EXPECT_EQ(sp.leg_axis, LegAxis::spider);
    const double rest[4] = {-40, -18, 4, 26};  // front legs reach forward, rear ones back
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < 2; ++s) {
            // Legs are stored in pairs, left then right. For i = 2 and s = 1 this is legs[5], with
            // side 1 and a resting angle of 4; its partner legs[4] has -4.
            const Limb& l = sp.legs[size_t(2 * i + s)];
            int side = s == 0 ? -1 : 1;
            EXPECT_EQ(l.side, side);
            EXPECT_EQ(l.idx, i);
            EXPECT_DOUBLE_EQ(l.base_ry, side * rest[i]);
            EXPECT_EQ(std::signbit(engine::pos(l.e).x), side < 0);
        }

    MonsterModel bat = build_monster_model("fledermaus", 0.7, {});
    EXPECT_EQ(bat.leg_axis, LegAxis::wing);
    // The wings are kept in the arm list, left first, and the leg list stays empty.
    EXPECT_TRUE(bat.legs.empty());
    ASSERT_EQ(bat.arms.size(), 2u);
    EXPECT_LT(engine::pos(bat.arms[0].e).x, 0.0f);
    EXPECT_GT(engine::pos(bat.arms[1].e).x, 0.0f);
}

TEST_F(CreatureModels, OnlyTheRightArmCarriesTheWeapon) {
    struct Case {
        const char* key;
        // A surplus on the right is the weapon: two boxes for "skelett", one for "goblin". Equal
        // counts mean empty hands.
        size_t left, right;  // boxes under each arm pivot
    } cases[] = {{"skelett", 1, 3}, {"goblin", 1, 2}, {"daemon", 4, 4}, {"troll", 4, 5}, {"dummy", 1, 1}, {"boss", 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        MonsterModel m = build_monster_model(c.key, 2.0, {});
        ASSERT_EQ(m.arms.size(), 2u);
        EXPECT_EQ(kids(m.arms[0].e).size(), c.left);
        EXPECT_EQ(kids(m.arms[1].e).size(), c.right);
    }
}

TEST_F(CreatureModels, LightingRecoloursEachPartButTheGlowingOnes) {
    MonsterModel boss = build_monster_model("boss", 3.2, {});
    MonsterModel ghul = build_monster_model("ghul", 2.1, {});
    const glm::dvec3 light{0.5, 0.25, 0.1};
    for (const MonsterModel* m : {&boss, &ghul}) {
        tint_parts(m->parts, light);
        for (const MPart& p : m->parts) {
            // Light multiplies the base colour per channel: 0.8 grey under this light becomes 0.4,
            // 0.2, 0.08. Glowing parts keep their base colour unchanged.
            glm::dvec3 want = p.glow ? p.base_c : p.base_c * light;
            EXPECT_TRUE(same_colour(glm::dvec3(glm::vec3(engine::color(p.e))), want));
        }
    }
    // The crown's band and jewel glow; eyes glow only where asked.
    EXPECT_EQ(std::count_if(boss.parts.begin(), boss.parts.end(), [](const MPart& p) { return p.glow; }), 5);
    EXPECT_EQ(std::count_if(ghul.parts.begin(), ghul.parts.end(), [](const MPart& p) { return p.glow; }), 0);

    // The flash paints over every part, the glowing ones included.
    flash_parts(boss.parts);
    for (const MPart& p : boss.parts) EXPECT_EQ(engine::color(p.e), glm::vec4(1.0f, 0.3f, 0.25f, 1.0f));
}

TEST_F(CreatureModels, BothSlimesShareOneModelAtTheirOwnSize) {
    MonsterModel big = build_monster_model("schleim", 1.3, {});
    MonsterModel small = build_monster_model("minischleim", 0.7, {});
    ASSERT_EQ(big.parts.size(), small.parts.size());
    // Parts are compared by index, so both sizes must also create them in the same order.
    for (size_t i = 0; i < big.parts.size(); ++i) {
        EXPECT_TRUE(same_colour(big.parts[i].base_c, small.parts[i].base_c));
        EXPECT_GT(engine::scale(big.parts[i].e).x, engine::scale(small.parts[i].e).x);
    }
    EXPECT_EQ(big.leg_axis, LegAxis::slime);
    EXPECT_TRUE(big.legs.empty() && big.arms.empty());
}

// Also where the noise textures were never made (a server that skipped them): a missing
// texture must not be made mid-level from the level stream.
TEST_F(CreatureModels, BuildingDrawsNothingFromTheLevelStream) {
    // The pass with textures has to come first: SetUp made them, and the second pass throws them
    // away.
    for (bool textures : {true, false}) {
        if (!textures) texture_cache = TextureCache{};
        seed(77);
        RandomState before = get_state();
        for (const MonDef& d : MON) build_monster_model(d.key, d.h, {});
        RandomState after = get_state();
        EXPECT_TRUE(std::equal(std::begin(before.mt), std::end(before.mt), std::begin(after.mt))) << textures;
        // The index matters as much as the table: a few draws can move only the index and leave
        // the table as it was.
        EXPECT_EQ(before.mti, after.mti) << textures;
    }
}

}  // namespace
