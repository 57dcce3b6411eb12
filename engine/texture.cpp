#include "engine/texture.h"

#include <vector>

#include "engine/pool.h"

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

// Slot 0 is never handed out.
struct TexturePool : Pool<TextureSlot> {
    // One counter for all textures, so a renderer can key its GPU copies by (index, version)
    // and never mistake a reused slot for the texture it held before.
    uint32_t next_version = 0;
};

TexturePool pool;

TextureSlot* find(Texture t) { return pool.get(t.index, t.gen); }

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
    const uint32_t index = pool.take();
    TextureSlot& s = pool.slots[index];
    s.filter = filter;
    store(s, std::move(img));
    return {index, s.gen};
}

void texture_update(Texture t, Raster img) {
    if (TextureSlot* s = find(t)) store(*s, std::move(img));
}

void texture_free(Texture t) {
    if (!find(t)) return;
    pool.release(t.index);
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
