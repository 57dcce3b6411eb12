#include "dungeon/geometry.h"

#include <algorithm>
#include <cmath>

#include "assets/art.h"
#include "assets/textures.h"
#include "base/clock.h"
#include "base/util.h"
#include "core/biomes.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/run.h"
#include "core/settings.h"
#include "dungeon/doors.h"
#include "engine/render.h"

namespace mv {

LevelScene level_scene;

namespace {

constexpr float WALL_DIM = 0.95f, FLOOR_DIM = 1.0f, CEIL_DIM = 0.75f;
// Tiles per side of a mesh chunk: small enough that the view and the fog cut most of a level
// away, large enough that a level stays a few hundred chunks.
constexpr int CHUNK = 4;

// A wall's triangles wind the other way round (they face the room rather than the rock), so
// walls can be drawn one-sided: their backs only ever face into rock, and every back drawn was
// a wall of some other corridor shaded behind the one in front.
enum class Facing { either, room };

void add_quad(engine::MeshData& m, const glm::vec3 (&c)[4], float dim, Facing facing = Facing::either) {
    static const glm::vec2 UV[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint32_t base = static_cast<uint32_t>(m.pos.size());
    for (int i = 0; i < 4; ++i) {
        glm::dvec3 l = light_at(c[i].x, c[i].y, c[i].z);
        m.pos.push_back(c[i]);
        m.uv.push_back(UV[i]);
        m.col.push_back({static_cast<float>(l.x) * dim, static_cast<float>(l.y) * dim, static_cast<float>(l.z) * dim, 1.0f});
    }
    if (facing == Facing::room) m.idx.insert(m.idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    else m.idx.insert(m.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A camera-facing, unlit quad: flames and glows are light, not lit surfaces.
engine::Entity sprite(engine::Entity parent, glm::vec3 pos, float size, engine::Texture tex, float alpha) {
    engine::Entity e = engine::create(engine::Model::quad, parent);
    engine::set_billboard(e, true);
    engine::set_unlit(e, true);
    engine::set_pos(e, pos);
    engine::set_scale(e, size);
    engine::set_texture(e, tex);
    engine::set_color(e, {1.0f, 1.0f, 1.0f, alpha});
    return e;
}

void build_torch(Torch& t, size_t i) {
    engine::Entity root = level_root();
    engine::Texture grey = gray_tex(true);
    float nx = static_cast<float>(-t.d.dx), nz = static_cast<float>(-t.d.dz);
    float tx = static_cast<float>(t.x), tz = static_cast<float>(t.z);
    // The bracket sits a little nearer the wall than the torch it holds.
    float wx = tx - 0.22f * nx, wz = tz - 0.22f * nz;
    add_box(root, {wx, 2.3f, wz}, {0.2f, 0.14f, 0.2f}, C("#33333a"), grey);
    add_box(root, {wx + 0.05f * nx, 2.42f, wz + 0.05f * nz}, {0.11f, 0.34f, 0.11f}, C("#6b4a2f"), grey);
    add_box(root, {tx, 2.62f, tz}, {0.11f, 0.3f, 0.11f}, C("#7a563a"), grey);
    add_box(root, {tx, 2.8f, tz}, {0.15f, 0.1f, 0.15f}, C("#2a1c14"));
    level_scene.torch_glows[i] = sprite(root, {tx, 2.95f, tz}, 2.2f, glow_tex(), 0.55f);
    t.e = sprite(root, {tx, 2.98f, tz}, 1.0f, art_tex("flamme1"), 1.0f);
}

void build_exit(Pos at) {
    glm::dvec3 L = light_at(at.x, 0.5, at.z);
    engine::Texture grey = gray_tex(true);
    engine::Entity g = engine::create(engine::Model::none, level_root());
    engine::set_pos(g, {static_cast<float>(at.x), 0.0f, static_cast<float>(at.z)});

    engine::Entity hole = engine::create(engine::Model::plane, g);
    engine::set_pos(hole, {0.0f, 0.035f, 0.0f});
    engine::set_scale(hole, {2.6f, 1.0f, 2.6f});
    engine::set_color(hole, {0.012f, 0.008f, 0.006f, 1.0f});

    glm::vec4 stone = tinted({0.52, 0.5, 0.55}, L);
    add_box(g, {0.0f, 0.11f, 1.4f}, {3.1f, 0.22f, 0.32f}, stone, grey);
    add_box(g, {0.0f, 0.11f, -1.4f}, {3.1f, 0.22f, 0.32f}, stone, grey);
    add_box(g, {1.4f, 0.11f, 0.0f}, {0.32f, 0.22f, 3.1f}, stone, grey);
    add_box(g, {-1.4f, 0.11f, 0.0f}, {0.32f, 0.22f, 3.1f}, stone, grey);

    glm::vec4 rail = tinted({0.6, 0.47, 0.3}, L), rung = tinted({0.55, 0.43, 0.28}, L);
    for (float x : {-0.42f, 0.42f}) add_box(g, {x, 0.6f, -0.95f}, {0.12f, 1.7f, 0.12f}, rail, grey);
    for (float y : {0.25f, 0.65f, 1.05f, 1.4f}) add_box(g, {0.0f, y, -0.95f}, {0.96f, 0.09f, 0.09f}, rung);

    engine::Entity glow = engine::create(engine::Model::plane, g);
    engine::set_unlit(glow, true);
    engine::set_pos(glow, {0.0f, 0.06f, 0.0f});
    engine::set_scale(glow, {2.6f, 1.0f, 2.6f});
    engine::set_texture(glow, glow_tex());
    engine::set_color(glow, {1.0f, 1.0f, 1.0f, 0.5f});

    level_scene.exit_entity = g;
    level_scene.exit_glow = glow;
}

}  // namespace

namespace {

// Closes the chunk that began at vertex `vert0` and index `idx0` as a part with its bounds.
void close_part(engine::MeshData& m, size_t vert0, size_t idx0) {
    if (m.idx.size() == idx0) return;
    engine::MeshPart part;
    part.first = static_cast<uint32_t>(idx0);
    part.count = static_cast<uint32_t>(m.idx.size() - idx0);
    part.lo = part.hi = m.pos[vert0];
    for (size_t i = vert0; i < m.pos.size(); ++i) {
        part.lo = glm::min(part.lo, m.pos[i]);
        part.hi = glm::max(part.hi, m.pos[i]);
    }
    m.parts.push_back(part);
}

}  // namespace

LevelMeshes build_level_meshes() {
    LevelMeshes m;
    const float H = WALL_H;
    engine::MeshData* kinds[3] = {&m.walls, &m.floors, &m.ceils};
    for (int cz = 0; cz < level.GH; cz += CHUNK)
        for (int cx = 0; cx < level.GW; cx += CHUNK) {
            size_t vert0[3], idx0[3];
            for (int k = 0; k < 3; ++k) {
                vert0[k] = kinds[k]->pos.size();
                idx0[k] = kinds[k]->idx.size();
            }
            for (int z = cz; z < std::min(cz + CHUNK, level.GH); ++z)
                for (int x = cx; x < std::min(cx + CHUNK, level.GW); ++x) {
                    if (grid_code(x, z) != 1) continue;
                    float x0 = TILE * x, x1 = x0 + TILE, z0 = TILE * z, z1 = z0 + TILE;
                    add_quad(m.floors, {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}}, FLOOR_DIM);
                    add_quad(m.ceils, {{x0, H, z0}, {x1, H, z0}, {x1, H, z1}, {x0, H, z1}}, CEIL_DIM);
                    // Each wall starts bottom-left as seen from the tile, so the bricks stand upright
                    // (v = 1 is the image's top) and read left to right.
                    if (grid_code(x, z - 1) == 0) add_quad(m.walls, {{x1, 0, z0}, {x0, 0, z0}, {x0, H, z0}, {x1, H, z0}}, WALL_DIM, Facing::room);
                    if (grid_code(x, z + 1) == 0) add_quad(m.walls, {{x0, 0, z1}, {x1, 0, z1}, {x1, H, z1}, {x0, H, z1}}, WALL_DIM, Facing::room);
                    if (grid_code(x - 1, z) == 0) add_quad(m.walls, {{x0, 0, z0}, {x0, 0, z1}, {x0, H, z1}, {x0, H, z0}}, WALL_DIM, Facing::room);
                    if (grid_code(x + 1, z) == 0) add_quad(m.walls, {{x1, 0, z1}, {x1, 0, z0}, {x1, H, z0}, {x1, H, z1}}, WALL_DIM, Facing::room);
                }
            for (int k = 0; k < 3; ++k) close_part(*kinds[k], vert0[k], idx0[k]);
        }
    return m;
}

void build_level() {
    // 1. The old level goes, with every record that pointed into it.
    drop_level_root();
    for (engine::Texture t : {level_scene.level_wall_tex, level_scene.floor_tex, level_scene.ceil_tex}) engine::texture_free(t);
    level_scene = LevelScene{};
    reset_furniture();
    level_root();

    // 2. Far geometry fades into a background of the same colour.
    const Biome& b = biome_for(run.depth);
    glm::vec3 fog(static_cast<float>(b.fog.x), static_cast<float>(b.fog.y), static_cast<float>(b.fog.z));
    engine::render.fog_on = true;
    engine::render.fog_color = fog;
    engine::render.fog_density = static_cast<float>(base_fog());
    engine::render.clear_color = fog;

    // 3. Order matters: the noise comes from the level's stream.
    level_scene.level_wall_tex = wall_texture(b.wall, b.mortar, b.moss, b.lava);
    level_scene.floor_tex = floor_texture(b.floor, b.mortar);
    level_scene.ceil_tex = floor_texture(b.ceil, b.mortar);

    // One mesh per surface kind, its visible chunks drawn in one call, keeps the whole level at
    // three draw calls.
    LevelMeshes m = build_level_meshes();
    auto mesh = [](engine::MeshData&& data, engine::Texture tex, bool double_sided) {
        engine::Entity e = engine::create(engine::Model::mesh, level_root());
        engine::set_mesh(e, std::move(data));
        engine::set_texture(e, tex);
        engine::set_double_sided(e, double_sided);
        return e;
    };
    level_scene.walls_e = mesh(std::move(m.walls), level_scene.level_wall_tex, false);
    level_scene.floors_e = mesh(std::move(m.floors), level_scene.floor_tex, true);
    level_scene.ceils_e = mesh(std::move(m.ceils), level_scene.ceil_tex, true);

    // 6. Torches.
    level_scene.torch_glows.assign(level.torches.size(), engine::Entity{});
    for (size_t i = 0; i < level.torches.size(); ++i) build_torch(level.torches[i], i);

    // 7. The exit.
    if (level.exit_pos) build_exit(*level.exit_pos);
}

void animate_level_lights() {
    double now = wall();
    for (size_t i = 0; i < level.torches.size(); ++i) {
        const Torch& t = level.torches[i];
        if (!engine::alive(t.e)) continue;
        double ph = t.phase;
        double s = 1.0 + 0.09 * std::sin(8.0 * now + ph) + 0.05 * std::sin(19.0 * now + 2.0 * ph);
        engine::set_scale(t.e, static_cast<float>(s));
        bool even = floormod(std::floor(7.0 * now + ph), 2.0) == 0.0;
        engine::set_texture(t.e, art_tex(even ? "flamme1" : "flamme2"));
        if (i < level_scene.torch_glows.size() && engine::alive(level_scene.torch_glows[i]))
            engine::set_color(level_scene.torch_glows[i],
                              {1.0f, 1.0f, 1.0f, static_cast<float>(0.45 + 0.15 * std::sin(11.0 * now + 3.0 * ph))});
    }
    if (engine::alive(level_scene.exit_glow))
        engine::set_color(level_scene.exit_glow, {1.0f, 1.0f, 1.0f, static_cast<float>(0.42 + 0.16 * std::sin(3.2 * now))});
}

}  // namespace mv
