/*
 * Checks the engine's entity tree: how local position, rotation in degrees and scale combine into
 * world matrices, how entities change parents, and how handles, visibility and meshes behave over
 * an entity's life. The scene is global state, so the fixture resets it around each test and exact
 * counts can be asserted. Most transform tests push known points through a world matrix and
 * compare them with hand-computed results, which pins down axis directions and rotation order.
 * Later tests rely on those conventions, for example when a re-parented entity must keep its world
 * matrix or when the one-pass matrix computation must agree with single queries.
 */
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::Entity;
using engine::Model;

// Resetting on both sides shields a test from entities left behind earlier and leaves nothing for
// whatever runs next in the same process.
class Scene : public ::testing::Test {
protected:
    void SetUp() override { engine::scene_reset(); }
    void TearDown() override { engine::scene_reset(); }
};

// Sets the local transform, relative to the parent; with the default null parent the entity hangs
// under the root and local equals world.
Entity make(glm::vec3 p, glm::vec3 r, glm::vec3 s, Entity parent = {}) {
    Entity e = engine::create(Model::cube, parent);
    engine::set_pos(e, p);
    engine::set_rot(e, r);
    engine::set_scale(e, s);
    return e;
}

// w = 1 makes the translation count, so this transforms points; a direction would need w = 0.
glm::vec3 apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// A tolerance of 0 demands exact equality, used where a value must not have been recomputed at
// all.
void expect_near(glm::vec3 a, glm::vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

void expect_near(const glm::mat4& a, const glm::mat4& b, float tol, const std::string& what) {
    // glm matrices are column-major: the first index is the column, so a[3] holds the translation.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << what << " [" << c << "][" << r << "]";
    }
}

// Rotation order is roll, then pitch, then yaw, after scale and before translation. In "pitch
// before yaw", pitch takes (0, 0, 1) to (0, -1, 0), which yaw leaves alone; yaw first would end at
// (1, 0, 0). In the scale case (1, 0, 0) becomes (2, 0, 0), yaw turns it to (0, 0, -2), and the
// translation gives (5, 0, -2).
TEST_F(Scene, LocalTransformMapsConcreteVectors) {
    struct Case {
        const char* what;
        glm::vec3 pos, rot, scale, point, expected;
    };
    const Case cases[] = {
        {"yaw turns +z toward +x", {0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
        {"pitch tilts +z toward -y", {0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, -1, 0}},
        {"roll tilts +y toward -x", {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"heading 30 gives forward (sin, cos)", {0, 0, 0}, {0, 30, 0}, {1, 1, 1}, {0, 0, 1}, {0.5f, 0, 0.8660254f}},
        {"heading 30 gives right (cos, -sin)", {0, 0, 0}, {0, 30, 0}, {1, 1, 1}, {1, 0, 0}, {0.8660254f, 0, -0.5f}},
        // Each of these differs when the order of two rotations is swapped.
        {"pitch before yaw", {0, 0, 0}, {90, 90, 0}, {1, 1, 1}, {0, 0, 1}, {0, -1, 0}},
        {"roll before yaw", {0, 0, 0}, {0, 90, 90}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
        {"roll before pitch", {0, 0, 0}, {90, 0, 90}, {1, 1, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"scale before rotation before translation", {5, 0, 0}, {0, 90, 0}, {2, 1, 1}, {1, 0, 0}, {5, 0, -2}},
        {"translation only", {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        Entity e = make(c.pos, c.rot, c.scale);
        expect_near(apply(engine::world_matrix(e), c.point), c.expected, 1e-5f, c.what);
        engine::destroy(e);
    }
}

TEST_F(Scene, ChildComposesUnderParent) {
    Entity parent = make({10, 0, 0}, {0, 90, 0}, {1, 1, 1});
    Entity child = make({0, 0, 1}, {0, 0, 0}, {1, 1, 1}, parent);
    // The child sits one unit along the parent's forward, which the yaw turned to +x.
    expect_near(engine::world_pos(child), {11, 0, 0}, 1e-5f, "world position");
    // Reading the local position back must give what was set: composing under a parent happens on
    // the query side and does not alter the stored value.
    expect_near(engine::pos(child), {0, 0, 1}, 0.0f, "local position untouched");
}

// The child's point (0, 0, 1) is yawed to (1, 0, 0), moved by the child's position to (2, 0, 0),
// and only then doubled by the parent to (4, 0, 0).
TEST_F(Scene, NonUniformParentScaleStretchesRotatedChild) {
    Entity parent = make({0, 0, 0}, {0, 0, 0}, {2, 1, 1});
    Entity child = make({1, 0, 0}, {0, 90, 0}, {1, 1, 1}, parent);
    // The child's +z now runs along the parent's stretched x axis.
    expect_near(apply(engine::world_matrix(child), {0, 0, 1}), {4, 0, 0}, 1e-5f, "forward point");
    // World scale is measured along the child's own axes after rotation, so the parent's factor 2
    // on x appears on the child's z.
    expect_near(engine::world_scale(child), {1, 1, 2}, 1e-5f, "axis lengths");
}

TEST_F(Scene, SetParentKeepsLocalTransform) {
    Entity a = make({5, 0, 0}, {0, 0, 0}, {1, 1, 1});
    Entity e = make({1, 0, 0}, {0, 0, 0}, {1, 1, 1});
    // The plain variant leaves the local numbers alone, so the entity jumps in the world: local x
    // = 1 under a parent at 5 is now 6.
    engine::set_parent(e, a);
    EXPECT_EQ(engine::parent_of(e), a);
    expect_near(engine::world_pos(e), {6, 0, 0}, 1e-6f, "moved with its new parent");
    ASSERT_EQ(engine::children(a).size(), 1u);
    // A null handle stands for the root here; e must have left the root's list when it joined a's.
    EXPECT_TRUE(engine::children({}).size() == 1u) << "only the new parent stays under the root";
}

// Counterpart to set_parent: the local transform is recomputed so that the entity does not move on
// screen. This is exact only if the new local matrix can be written as position, rotation and
// scale, which shear prevents.
TEST_F(Scene, ReparentKeepsWorldTransform) {
    struct Case {
        const char* what;
        glm::vec3 old_pos, old_rot, old_scale;
        glm::vec3 pos, rot, scale;
        bool to_root;
        glm::vec3 new_pos, new_rot, new_scale;
        bool sheared;  // a rotated child under non-uniform scale: only position and axis lengths survive
    };
    const Case cases[] = {
        {"rotated and scaled parent to root", {3, 1, -2}, {20, 40, 10}, {1.5f, 1.5f, 1.5f},
         {0.5f, 1, 0.25f}, {-15, 70, 5}, {0.3f, 0.4f, 0.5f}, true, {}, {}, {}, false},
        {"non-uniform parent, unrotated child, to root", {0, 2, 0}, {0, 135, 0}, {1, 0.6f, 1},
         {0.2f, 0.5f, 0}, {0, 0, 0}, {0.1f, 0.4f, 0.2f}, true, {}, {}, {}, false},
        {"between two rotated, scaled parents", {1, 2, 3}, {30, -60, 15}, {2, 2, 2},
         {1, 0, 1}, {10, 20, 30}, {1, 2, 3}, false, {-4, 0, 7}, {-45, 10, 80}, {0.5f, 0.5f, 0.5f}, false},
        {"ends looking straight down", {0, 0, 0}, {45, 30, 0}, {1, 1, 1},
         {0, 0, 0}, {45, 0, 0}, {1, 1, 1}, true, {}, {}, {}, false},
        {"mirrored parent", {0, 0, 0}, {0, 25, 0}, {-1, 1, 1},
         {1, 0, 0}, {0, 10, 0}, {1, 2, 1}, true, {}, {}, {}, false},
        {"squashed root with a rolled limb", {2, 0, 2}, {0, 60, 0}, {1.3f, 0.7f, 1.3f},
         {0.3f, 0.9f, 0}, {0, 0, 40}, {0.2f, 0.6f, 0.2f}, true, {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        engine::scene_reset();
        Entity old_parent = make(c.old_pos, c.old_rot, c.old_scale);
        Entity e = make(c.pos, c.rot, c.scale, old_parent);
        // Never touched directly, it shows that descendants also stay where they were.
        Entity grandchild = make({0, 0, 1}, {0, 0, 0}, {1, 1, 1}, e);
        Entity target = c.to_root ? Entity{} : make(c.new_pos, c.new_rot, c.new_scale);
        // Both values must be taken before the move, as afterwards they follow from the new local
        // transform.
        const glm::mat4 before = engine::world_matrix(e);
        const glm::vec3 scale_before = engine::world_scale(e);

        ASSERT_TRUE(engine::reparent_keep_world(e, target)) << c.what;
        EXPECT_EQ(engine::parent_of(e), target) << c.what;
        expect_near(engine::world_pos(e), glm::vec3(before[3]), 1e-4f, c.what);
        expect_near(engine::world_scale(e), scale_before, 1e-4f, c.what);
        if (!c.sheared) {
            // Matrices are compared, not angles, because different angles can describe the same
            // orientation. In the straight-down case the pitches add up to 90 degrees, where yaw
            // and roll turn about the same axis. In the mirrored case no rotation can replace the
            // reflection, so the new local scale has to carry a negative sign.
            expect_near(engine::world_matrix(e), before, 1e-4f, c.what);
            expect_near(engine::world_pos(grandchild), apply(before, {0, 0, 1}), 1e-4f, c.what);
        }
    }
}

// The chain is a, b, c from top to bottom. A move that made an entity its own ancestor would
// detach the loop from the root and leave walks up the parents without an end.
TEST_F(Scene, ReparentRefusesImpossibleMovesAndChangesNothing) {
    Entity a = make({1, 2, 3}, {10, 20, 30}, {2, 2, 2});
    Entity b = make({0, 1, 0}, {0, 45, 0}, {1, 1, 1}, a);
    Entity c = make({0, 0, 1}, {0, 0, 0}, {1, 1, 1}, b);
    Entity dead = engine::create(Model::cube);
    engine::destroy(dead);
    // A zero y scale flattens everything below it, so its matrix has no inverse and no local
    // transform could reproduce the child's world one.
    Entity flat = make({0, 0, 0}, {0, 0, 0}, {1, 0, 1});

    struct Case {
        const char* what;
        Entity e, parent;
    };
    const Case cases[] = {
        {"onto itself", b, b},
        {"under its own child", b, c},
        {"root of a subtree under its grandchild", a, c},
        {"a destroyed entity", dead, a},
        {"under a destroyed parent", b, dead},
        {"under a parent with no volume", b, flat},
        {"the root itself", {}, a},
    };
    for (const Case& k : cases) {
        // Works for the dead and the null handle too, since getters return defaults for them; each
        // row can therefore run the same before-and-after comparison.
        const glm::vec3 p = engine::pos(k.e), r = engine::rot(k.e);
        const Entity parent = engine::parent_of(k.e);
        EXPECT_FALSE(engine::reparent_keep_world(k.e, k.parent)) << k.what;
        EXPECT_EQ(engine::parent_of(k.e), parent) << k.what;
        expect_near(engine::pos(k.e), p, 0.0f, k.what);
        expect_near(engine::rot(k.e), r, 0.0f, k.what);
    }
    engine::set_parent(a, c);  // the same cycle through set_parent is ignored too
    // Parent null means directly under the root, where a was created.
    EXPECT_EQ(engine::parent_of(a), Entity{});
}

TEST_F(Scene, LookAtPointsForwardAxisAtTarget) {
    // The turned, unevenly scaled parent shows that the target is given in world space: look_at
    // has to convert it before choosing local angles.
    Entity turned = make({3, 1, -2}, {10, 70, -20}, {1, 2, 0.5f});
    Entity plain = make({0, 0, 0}, {0, 0, 0}, {1, 1, 1});

    struct Case {
        const char* what;
        Entity parent;
        glm::vec3 pos, target;
    };
    const Case cases[] = {
        {"level with the target", plain, {0, 0, 0}, {1, 0, 1}},
        {"down at the bestiary stage", plain, {-0.75f, 0.85f, -4.9f}, {-0.75f, 0.42f, 0}},
        {"up and behind", plain, {0, 0, 0}, {-2, 5, -3}},
        {"under a rotated, squashed parent", turned, {0.5f, 0, 1}, {10, -3, 4}},
    };
    for (const Case& c : cases) {
        Entity e = make(c.pos, {0, 0, 0}, {1, 1, 1}, c.parent);
        engine::look_at(e, c.target);
        const glm::mat4 m = engine::world_matrix(e);
        // Column 2 is where the local +z axis ends up in the world. Normalizing removes the
        // parent's scale, leaving only the direction to compare.
        const glm::vec3 forward = glm::normalize(glm::vec3(m[2]));
        const glm::vec3 wanted = glm::normalize(c.target - glm::vec3(m[3]));
        expect_near(forward, wanted, 1e-4f, c.what);
        // Only yaw and pitch are used for aiming, so the roll must be exactly zero, even under a
        // rolled parent.
        EXPECT_FLOAT_EQ(engine::rot(e).z, 0.0f) << c.what;
    }
    Entity e = make({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    engine::look_at(e, {1, 0, 1});
    expect_near(engine::rot(e), {0, 45, 0}, 1e-4f, "yaw only");
    // Replaces the earlier aim rather than adding to it: yaw goes from 45 back to 0 while pitch
    // becomes 45.
    engine::look_at(e, {0, -1, 1});
    expect_near(engine::rot(e), {45, 0, 0}, 1e-4f, "looking down is positive pitch");
}

// A handle pairs a slot index with a generation. Destroying an entity ends that generation, so a
// stored handle can be checked at any later time, even once its slot holds something else.
TEST_F(Scene, HandlesReadAsMissingOnceDestroyed) {
    Entity grandparent = engine::create();
    Entity parent = engine::create(Model::none, grandparent);
    Entity child = engine::create(Model::cube, parent);
    Entity sibling = engine::create(Model::cube, grandparent);
    EXPECT_EQ(engine::entity_count(), 4u);

    engine::destroy(parent);
    EXPECT_FALSE(engine::alive(parent));
    EXPECT_FALSE(engine::alive(child)) << "the subtree goes with its root";
    EXPECT_TRUE(engine::alive(sibling));
    EXPECT_EQ(engine::children(grandparent), std::vector<Entity>{sibling});
    // Of the four entities, parent and child are gone; grandparent and sibling remain.
    EXPECT_EQ(engine::entity_count(), 2u);

    // A dead handle is inert: setters do nothing, getters give defaults.
    engine::set_pos(child, {1, 2, 3});
    expect_near(engine::pos(child), {0, 0, 0}, 0.0f, "dead pos");
    EXPECT_EQ(engine::model(child), Model::none);
    EXPECT_EQ(engine::create(Model::cube, child), Entity{}) << "no children under a dead parent";
    engine::destroy(child);  // twice is harmless
    EXPECT_EQ(engine::entity_count(), 2u);

    // Slots come back with a new generation, so old handles stay dead.
    Entity reused = engine::create(Model::cube);
    // Either freed slot may be handed out, so the test does not fix the order of reuse.
    EXPECT_TRUE(reused.index == parent.index || reused.index == child.index);
    EXPECT_FALSE(engine::alive(parent));
    EXPECT_FALSE(engine::alive(child));
    EXPECT_TRUE(engine::alive(reused));
    EXPECT_EQ(engine::model(reused), Model::cube);
    expect_near(engine::pos(reused), {0, 0, 0}, 0.0f, "a reused slot starts fresh");
    EXPECT_TRUE(engine::children(reused).empty());

    engine::scene_reset();
    EXPECT_EQ(engine::entity_count(), 0u);
    // At most four entities have been alive at once in this test, so eight creations are enough to
    // occupy their slots again if the reset released them. If generations restarted at the reset,
    // an old handle could then match a new entity.
    for (int i = 0; i < 8; ++i) engine::create();
    EXPECT_FALSE(engine::alive(grandparent)) << "a reset never revives a handle";
    EXPECT_FALSE(engine::alive(sibling));
    EXPECT_FALSE(engine::alive(reused));
    EXPECT_FALSE(engine::alive(Entity{})) << "a null handle is never an entity";
}

// Visibility is worked out from the whole chain of ancestors, while enabled() reports only the
// entity's own flag. Hiding a parent therefore never overwrites the children's flags, and showing
// it again restores each child to its own state.
TEST_F(Scene, VisibleInTreeNeedsEveryAncestorEnabled) {
    Entity a = engine::create();
    Entity b = engine::create(Model::none, a);
    Entity c = engine::create(Model::cube, b);
    EXPECT_TRUE(engine::visible_in_tree(c));
    engine::set_enabled(a, false);
    EXPECT_FALSE(engine::visible_in_tree(c));
    EXPECT_TRUE(engine::enabled(c)) << "the own flag is kept for the bestiary to read back";
    engine::set_enabled(a, true);
    engine::set_enabled(c, false);
    EXPECT_FALSE(engine::visible_in_tree(c));
    // Disabling c affects c and what lies below it, not its parent.
    EXPECT_TRUE(engine::visible_in_tree(b));
    engine::destroy(a);
    // b died with a, and a dead handle counts as not visible.
    EXPECT_FALSE(engine::visible_in_tree(b));
}

TEST_F(Scene, EntitiesOwnTheirMeshes) {
    engine::MeshData quad;
    quad.pos = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.idx = {0, 1, 2, 0, 2, 3};

    Entity level = engine::create();
    Entity walls = engine::create(Model::none, level);
    // Giving an entity a mesh also switches its model from none to mesh.
    engine::set_mesh(walls, quad);
    ASSERT_NE(engine::mesh(walls), nullptr);
    EXPECT_EQ(engine::model(walls), Model::mesh);
    EXPECT_EQ(engine::mesh(walls)->idx.size(), 6u);
    // d is a reference, so the checks after the replacement read the live record, while slot and
    // version are copies of the old state.
    const engine::EntityData& d = engine::entity_data(walls.index);
    const int slot = d.mesh_slot;
    const uint32_t version = d.mesh_version;
    EXPECT_EQ(&engine::mesh_slot_data(slot), engine::mesh(walls));

    engine::MeshData tri = quad;
    tri.idx = {0, 1, 2};
    engine::set_mesh(walls, tri);
    EXPECT_EQ(d.mesh_slot, slot) << "replacing keeps the slot";
    EXPECT_NE(d.mesh_version, version) << "replacing is visible to the renderer";
    EXPECT_EQ(engine::mesh(walls)->idx.size(), 3u);

    engine::destroy(level);
    // A freed slot stays readable by its number and gives an empty mesh, which a reader that still
    // holds the number can handle.
    EXPECT_TRUE(engine::mesh_slot_data(slot).idx.empty()) << "the mesh goes with its entity";
    Entity floor = engine::create();
    engine::set_mesh(floor, quad);
    EXPECT_EQ(engine::entity_data(floor.index).mesh_slot, slot) << "a freed mesh slot is reused";
    // The new mesh has the same slot number as the old one, so only the version tells anyone
    // caching by slot that the contents changed.
    EXPECT_NE(engine::entity_data(floor.index).mesh_version, version);

    engine::set_model(floor, Model::cube);
    EXPECT_EQ(engine::mesh(floor), nullptr) << "leaving the mesh model frees it";
    // An index of -1 yields an empty mesh instead of reading out of bounds.
    EXPECT_TRUE(engine::mesh_slot_data(-1).pos.empty());
}

// Compares two routes to the same matrices: the bulk pass over all slots and the query for a
// single entity. A parent's matrix must be ready before its child's, whatever their slot numbers.
TEST_F(Scene, OnePassWorldMatricesMatchQueries) {
    // Re-parenting puts children in lower slots than their parents, which a pass in slot
    // order would get wrong.
    std::vector<Entity> all;
    // Builds a chain six deep in which each entity hangs under the one before. The uneven scales
    // and rotations grow with i, so a skipped or doubled ancestor changes the result.
    for (int i = 0; i < 6; ++i) {
        const float f = static_cast<float>(i);
        all.push_back(make({f, 1, -f}, {10 * f, 20 * f, 5 * f}, {1 + 0.1f * f, 1, 1 - 0.05f * f},
                           all.empty() ? Entity{} : all.back()));
    }
    Entity late_parent = make({0, 3, 0}, {0, 45, 0}, {1, 2, 1});
    // The parent of the whole chain is now the entity created after it.
    engine::set_parent(all[0], late_parent);
    // Created and destroyed to leave an unused slot: the output is sized by slots, not by living
    // entities.
    Entity gone = engine::create(Model::cube, all[2]);
    engine::destroy(gone);

    std::vector<glm::mat4> world;
    engine::compute_world_matrices(world);
    // Must hold before the loop, which indexes world by slot.
    ASSERT_EQ(world.size(), engine::entity_slots());
    all.push_back(late_parent);
    for (Entity e : all) expect_near(world[e.index], engine::world_matrix(e), 1e-5f, "slot " + std::to_string(e.index));
}

}  // namespace
