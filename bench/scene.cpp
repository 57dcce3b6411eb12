// Scene-graph and image costs of one frame: a crowd of box creatures moving under their roots,
// and the textures the game makes at start-up and per level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/raster.h"
#include "engine/scene.h"
#include "engine/texture.h"

namespace {

constexpr int CREATURES = 70;
constexpr int BOXES = 2000;
constexpr int LIMBS = 4;  // pivots per creature, each holding boxes, like arms and legs

struct Crowd {
    std::vector<engine::Entity> roots;
    std::vector<engine::Entity> limbs;
};

// Creatures of about 29 boxes each: some on the root, the rest on limb pivots.
Crowd build_crowd() {
    engine::scene_reset();
    Crowd c;
    engine::Entity level = engine::create();
    for (int i = 0; i < CREATURES; ++i) {
        engine::Entity root = engine::create(engine::Model::none, level);
        engine::set_pos(root, {static_cast<float>(i % 10) * 4.0f, 0.0f, static_cast<float>(i / 10) * 4.0f});
        c.roots.push_back(root);
        for (int l = 0; l < LIMBS; ++l) {
            engine::Entity limb = engine::create(engine::Model::none, root);
            engine::set_pos(limb, {l % 2 ? 0.2f : -0.2f, 0.6f + 0.3f * static_cast<float>(l / 2), 0.0f});
            c.limbs.push_back(limb);
        }
    }
    for (int b = 0; b < BOXES; ++b) {
        const int creature = b % CREATURES;
        const int slot = (b / CREATURES) % (LIMBS + 1);
        engine::Entity parent = slot == LIMBS ? c.roots[creature] : c.limbs[static_cast<size_t>(creature * LIMBS + slot)];
        engine::Entity box = engine::create(engine::Model::cube, parent);
        engine::set_pos(box, {0.0f, -0.1f * static_cast<float>(b % 5), 0.05f});
        engine::set_scale(box, {0.12f, 0.3f, 0.12f});
        engine::set_color(box, {0.5f, 0.4f, 0.3f, 1.0f});
    }
    return c;
}

void animate(const Crowd& c, float t) {
    for (size_t i = 0; i < c.roots.size(); ++i) {
        const float phase = t + static_cast<float>(i);
        engine::set_pos(c.roots[i], {static_cast<float>(i % 10) * 4.0f + std::sin(phase), 0.0f, static_cast<float>(i / 10) * 4.0f});
        engine::set_rot(c.roots[i], {std::sin(phase) * 5.0f, phase * 40.0f, std::cos(phase) * 3.0f});
        engine::set_scale(c.roots[i], {1.0f, 1.0f + 0.05f * std::sin(phase * 3.0f), 1.0f});
    }
    for (size_t i = 0; i < c.limbs.size(); ++i) engine::set_rot(c.limbs[i], {std::sin(t * 6.0f + static_cast<float>(i)) * 35.0f, 0.0f, 0.0f});
}

// What a renderer does each frame: move everything, then one matrix per slot.
void BM_SceneUpdate2000Boxes(benchmark::State& state) {
    const Crowd crowd = build_crowd();
    std::vector<glm::mat4> world;
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        animate(crowd, t);
        engine::compute_world_matrices(world);
        benchmark::DoNotOptimize(world.data());
    }
    state.counters["entities"] = static_cast<double>(engine::entity_count());
}
BENCHMARK(BM_SceneUpdate2000Boxes)->Unit(benchmark::kMicrosecond);

// The same frame through per-entity queries, which walk the parent chain each time.
void BM_WorldMatrixQueries2000Boxes(benchmark::State& state) {
    const Crowd crowd = build_crowd();
    std::vector<engine::Entity> boxes;
    for (engine::Entity limb : crowd.limbs) {
        for (engine::Entity b : engine::children(limb)) boxes.push_back(b);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        animate(crowd, t);
        for (engine::Entity b : boxes) benchmark::DoNotOptimize(engine::world_matrix(b));
    }
    state.counters["boxes"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_WorldMatrixQueries2000Boxes)->Unit(benchmark::kMicrosecond);

void BM_RasterCreate64(benchmark::State& state) {
    for (auto _ : state) {
        engine::Raster img(64, 64, {0, 0, 0, 140});
        benchmark::DoNotOptimize(img.px.data());
    }
}
BENCHMARK(BM_RasterCreate64);

// Pixel art enlarged for the hotbar.
void BM_RasterScale16x8(benchmark::State& state) {
    engine::Raster art(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) art.set(x, y, {uint8_t(x * 16), uint8_t(y * 16), 90, uint8_t((x + y) % 3 ? 255 : 0)});
    }
    for (auto _ : state) {
        engine::Raster big = engine::scaled(art, 8);
        benchmark::DoNotOptimize(big.px.data());
    }
}
BENCHMARK(BM_RasterScale16x8);

void BM_SlashArcs64(benchmark::State& state) {
    const int radii[] = {27, 23, 19, 15};
    const uint8_t alphas[] = {210, 150, 90, 45};
    for (auto _ : state) {
        engine::Raster img(64, 64);
        for (int i = 0; i < 4; ++i) engine::draw_arc(img, 32, 32, static_cast<float>(radii[i]), 4, 200, 340, {255, 255, 255, alphas[i]});
        benchmark::DoNotOptimize(img.px.data());
    }
}
BENCHMARK(BM_SlashArcs64);

// A level's wall texture: made, checked for translucency, freed at the next level.
void BM_TextureCreateFree32(benchmark::State& state) {
    const engine::Raster wall(32, 32, {120, 110, 100, 255});
    for (auto _ : state) {
        engine::Texture t = engine::texture_create(wall);
        benchmark::DoNotOptimize(t);
        engine::texture_free(t);
    }
}
BENCHMARK(BM_TextureCreateFree32);

}  // namespace
