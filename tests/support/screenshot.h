/*
 * Decodes a PNG into a flat run of bytes that tests index by pixel or compare whole, with the
 * decoder compiled as static code in the including source.
 */
#pragma once
// Reading back saved screenshots in tests that draw.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    glm::ivec3 at(int x, int y) const {
        // Pixels lie row by row, four bytes each: at width 10, pixel (3, 2) starts at byte (2 * 10
        // + 3) * 4 = 92.
        const uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {p[0], p[1], p[2]};
    }
    bool operator==(const Image&) const = default;
};

// An empty image when the file cannot be read.
inline Image load_png(const std::string& path) {
    Image img;
    int n = 0;
    // Asking for 4 channels makes the size below right even for files without alpha.
    uint8_t* data = stbi_load(path.c_str(), &img.w, &img.h, &n, 4);
    if (!data) return Image{};
    img.px.assign(data, data + size_t(img.w) * size_t(img.h) * 4);
    stbi_image_free(data);
    return img;
}
