#pragma once
// Textures: a raster kept on the CPU (always, so headless runs generate them too) plus a GPU
// copy the renderer makes lazily. Handles to freed textures read as missing.
#include <cstdint>

#include "engine/raster.h"

namespace engine {

enum class Filter : uint8_t { nearest, linear };

struct Texture {
    uint32_t index = 0;
    uint32_t gen = 0;
    explicit operator bool() const { return index != 0; }
    bool operator==(const Texture&) const = default;
};

Texture texture_create(Raster img, Filter filter = Filter::nearest);
void texture_update(Texture t, Raster img);  // replaces the image in place
void texture_free(Texture t);
bool texture_alive(Texture t);
// Null when missing. Valid until the next texture is made or freed (the pool may move).
const Raster* texture_raster(Texture t);
Filter texture_filter(Texture t);
bool texture_translucent(Texture t);  // some texel has alpha strictly between 0 and 255
uint32_t texture_version(Texture t);  // changes on every update
size_t texture_count();

}  // namespace engine
