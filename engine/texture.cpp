#include "engine/texture.h"

#include <vector>

namespace engine {

namespace {

struct TextureSlot {
    uint32_t gen = 0;
    bool live = false;
    Filter filter = Filter::nearest;
    bool translucent = false;
    uint32_t version = 0;
    Raster img;
};

struct TexturePool {
    std::vector<TextureSlot> slots = std::vector<TextureSlot>(1);  // slot 0 is never handed out
    std::vector<uint32_t> free_slots;
    size_t live = 0;
    // One counter for all textures, so a renderer can key its GPU copies by (index, version)
    // and never mistake a reused slot for the texture it held before.
    uint32_t next_version = 0;
};

TexturePool pool;

TextureSlot* find(Texture t) {
    if (t.index == 0 || t.index >= pool.slots.size()) return nullptr;
    TextureSlot& s = pool.slots[t.index];
    return s.live && s.gen == t.gen ? &s : nullptr;
}

bool has_partial_alpha(const Raster& img) {
    for (size_t i = 3; i < img.px.size(); i += 4) {
        if (img.px[i] != 0 && img.px[i] != 255) return true;
    }
    return false;
}

void store(TextureSlot& s, Raster img) {
    s.translucent = has_partial_alpha(img);
    s.img = std::move(img);
    s.version = ++pool.next_version;
}

}  // namespace

Texture texture_create(Raster img, Filter filter) {
    uint32_t index;
    if (!pool.free_slots.empty()) {
        index = pool.free_slots.back();
        pool.free_slots.pop_back();
    } else {
        index = static_cast<uint32_t>(pool.slots.size());
        pool.slots.emplace_back();
    }
    TextureSlot& s = pool.slots[index];
    s.gen = s.gen + 1 == 0 ? 1 : s.gen + 1;
    s.live = true;
    s.filter = filter;
    store(s, std::move(img));
    ++pool.live;
    return {index, s.gen};
}

void texture_update(Texture t, Raster img) {
    if (TextureSlot* s = find(t)) store(*s, std::move(img));
}

void texture_free(Texture t) {
    TextureSlot* s = find(t);
    if (!s) return;
    s->live = false;
    s->img = Raster();
    pool.free_slots.push_back(t.index);
    --pool.live;
}

bool texture_alive(Texture t) { return find(t) != nullptr; }

const Raster* texture_raster(Texture t) {
    TextureSlot* s = find(t);
    return s ? &s->img : nullptr;
}

Filter texture_filter(Texture t) {
    TextureSlot* s = find(t);
    return s ? s->filter : Filter::nearest;
}

bool texture_translucent(Texture t) {
    TextureSlot* s = find(t);
    return s && s->translucent;
}

uint32_t texture_version(Texture t) {
    TextureSlot* s = find(t);
    return s ? s->version : 0;
}

size_t texture_count() { return pool.live; }

}  // namespace engine
