/*
 * Builds RGBA images in memory, draws shapes and pixel text into them, derives transformed copies
 * and writes the result as a PNG. Shapes first clip their bounds to the image and then store
 * pixels unchecked, while text goes through the checked setter because a glyph may overhang an
 * edge. Drawing and measuring text share one walk, so their widths agree. The transforms leave
 * their source untouched and return a new image. All of this indexes the bytes from w and h, so
 * the buffer must stay at w * h * 4 bytes.
 */
#include "engine/raster.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"

// The one definition of the PNG writer in the program; screenshots use it too.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {

// No bounds check: the caller must have clipped x and y already. The colour replaces the old
// pixel, alpha included, with no blending.
void put(Raster& img, int x, int y, Rgba c) {
    uint8_t* p = &img.px[(static_cast<size_t>(y) * img.w + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Shapes test pixel centres: pixel (x, y) covers [x, x+1) x [y, y+1), so a shape centred on
// an integer point comes out symmetric.
struct PixelBox {
    int x0, y0, x1, y1;  // inclusive-exclusive, already clipped
};

PixelBox clip_box(const Raster& img, float minx, float miny, float maxx, float maxy) {
    PixelBox b;
    b.x0 = std::max(0, static_cast<int>(std::floor(minx)));
    b.y0 = std::max(0, static_cast<int>(std::floor(miny)));
    b.x1 = std::min(img.w, static_cast<int>(std::ceil(maxx)) + 1);
    b.y1 = std::min(img.h, static_cast<int>(std::ceil(maxy)) + 1);
    return b;
}

// Walks the text glyph by glyph; `plot` receives every opaque pixel relative to the line box.
template <typename Plot>
int walk_bitmap_text(std::string_view utf8, float px, Plot plot) {
    const int baseline = static_cast<int>(std::lround(font_ascent(px)));
    // Whole-pixel steps: rounding a running fractional pen opens a stray column between some
    // letters and not others, which a fivefold enlargement turns into a visible gap.
    int pen = 0;
    for (char32_t cp : utf8_to_u32(utf8)) {
        GlyphBitmap g = rasterise_glyph(cp, px, false);
        const int gx = pen + g.xoff;
        const int gy = baseline + g.yoff;
        for (int j = 0; j < g.h; ++j) {
            for (int i = 0; i < g.w; ++i) {
                // Coverage is cut at half, so a pixel is either fully drawn or left alone.
                if (g.alpha[static_cast<size_t>(j) * g.w + i] >= 128) plot(gx + i, gy + j);
            }
        }
        // With an advance of 5.4, letters start at 0, 5 and 10; rounding the running sum would
        // give 0, 5 and 11.
        pen += static_cast<int>(std::lround(g.advance));
    }
    return pen;
}

}  // namespace

// The buffer is sized from the clamped members, so a negative width or height gives an empty
// image.
Raster::Raster(int w_, int h_, Rgba fill) : w(std::max(0, w_)), h(std::max(0, h_)) {
    px.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = fill.r;
        px[i + 1] = fill.g;
        px[i + 2] = fill.b;
        px[i + 3] = fill.a;
    }
}

Rgba Raster::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Raster::set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    put(*this, x, y, c);
}

Raster scaled(const Raster& img, int factor) {
    factor = std::max(1, factor);
    Raster out(img.w * factor, img.h * factor);
    const size_t src_row = static_cast<size_t>(img.w) * 4;
    const size_t dst_row = static_cast<size_t>(out.w) * 4;
    for (int y = 0; y < img.h; ++y) {
        uint8_t* dst = &out.px[static_cast<size_t>(y) * factor * dst_row];
        const uint8_t* src = &img.px[static_cast<size_t>(y) * src_row];
        for (int x = 0; x < img.w; ++x) {
            // With a factor of 3, source pixel 2 fills output pixels 6, 7 and 8.
            for (int k = 0; k < factor; ++k) std::copy_n(src + x * 4, 4, dst + (static_cast<size_t>(x) * factor + k) * 4);
        }
        // The other rows of this block are copies of the first.
        for (int k = 1; k < factor; ++k) std::copy_n(dst, dst_row, dst + k * dst_row);
    }
    return out;
}

Raster mirrored_x(const Raster& img) {
    Raster out(img.w, img.h);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) put(out, img.w - 1 - x, y, img.get(x, y));
    }
    return out;
}

Raster flipped_y(const Raster& img) {
    Raster out(img.w, img.h);
    const size_t row = static_cast<size_t>(img.w) * 4;
    for (int y = 0; y < img.h; ++y) {
        std::copy_n(&img.px[static_cast<size_t>(y) * row], row, &out.px[static_cast<size_t>(img.h - 1 - y) * row]);
    }
    return out;
}

Raster cropped_to_content(const Raster& img, int empty_w, int empty_h) {
    // The bounds start inside out, so the first visible pixel sets all four; x1 still at -1
    // afterwards means there was none.
    int x0 = img.w, y0 = img.h, x1 = -1, y1 = -1;
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            if (img.px[(static_cast<size_t>(y) * img.w + x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return Raster(empty_w, empty_h);
    Raster out(x1 - x0 + 1, y1 - y0 + 1);
    const size_t row = static_cast<size_t>(out.w) * 4;
    for (int y = y0; y <= y1; ++y) {
        std::copy_n(&img.px[(static_cast<size_t>(y) * img.w + x0) * 4], row, &out.px[static_cast<size_t>(y - y0) * row]);
    }
    return out;
}

void fill_rect(Raster& img, int x, int y, int w, int h, Rgba c) {
    const int xa = std::max(0, x), ya = std::max(0, y);
    // The far edge is taken from the unclipped x: x = -3 with w = 5 fills columns 0 and 1, not 0
    // to 4.
    const int xb = std::min(img.w, x + std::max(0, w)), yb = std::min(img.h, y + std::max(0, h));
    for (int py = ya; py < yb; ++py) {
        for (int px = xa; px < xb; ++px) put(img, px, py, c);
    }
}

void fill_ellipse(Raster& img, float cx, float cy, float rx, float ry, Rgba c) {
    // Written as a negation so that NaN radii are refused along with zero and negative ones.
    if (!(rx > 0.0f) || !(ry > 0.0f)) return;
    const PixelBox b = clip_box(img, cx - rx, cy - ry, cx + rx, cy + ry);
    for (int y = b.y0; y < b.y1; ++y) {
        const float dy = (y + 0.5f - cy) / ry;
        for (int x = b.x0; x < b.x1; ++x) {
            const float dx = (x + 0.5f - cx) / rx;
            if (dx * dx + dy * dy <= 1.0f) put(img, x, y, c);
        }
    }
}

void draw_arc(Raster& img, float cx, float cy, float radius, float width, float deg_from, float deg_to, Rgba c) {
    if (!(width > 0.0f)) return;
    // A width over twice the radius makes this negative; no distance is below it, so the band
    // becomes a filled disc or sector.
    const float inner = radius - width * 0.5f;
    const float outer = radius + width * 0.5f;
    if (!(outer > 0.0f)) return;
    const float span = deg_to - deg_from;
    // A full turn has to skip the angle test, because 360 wraps to a span of 0 and would leave
    // almost nothing drawn.
    const bool full = span >= 360.0f;
    // The double fmod brings negative spans into 0..360: from 350 to 10 is -340, which becomes 20.
    // A pixel at 5 degrees is then 15 past the start and is drawn.
    const float span_mod = std::fmod(std::fmod(span, 360.0f) + 360.0f, 360.0f);
    const PixelBox b = clip_box(img, cx - outer, cy - outer, cx + outer, cy + outer);
    for (int y = b.y0; y < b.y1; ++y) {
        const float dy = y + 0.5f - cy;
        for (int x = b.x0; x < b.x1; ++x) {
            const float dx = x + 0.5f - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Half-open band, so arcs drawn edge to edge never share a pixel.
            if (d < inner || d >= outer) continue;
            if (!full) {
                // With y down, increasing atan2 angle runs clockwise on screen.
                const float a = std::atan2(dy, dx) * (180.0f / 3.14159265358979f);
                const float rel = std::fmod(std::fmod(a - deg_from, 360.0f) + 360.0f, 360.0f);
                if (rel > span_mod) continue;
            }
            put(img, x, y, c);
        }
    }
}

int draw_bitmap_text(Raster& img, int x, int y, std::string_view utf8, Rgba c, float px) {
    return walk_bitmap_text(utf8, px, [&](int gx, int gy) { img.set(x + gx, y + gy, c); });
}

// Returns the summed advances, not the extent of the ink, and rasterises every glyph to get them.
int bitmap_text_width(std::string_view utf8, float px) {
    return walk_bitmap_text(utf8, px, [](int, int) {});
}

bool write_png(const Raster& img, const std::string& path) {
    // An image without pixels is refused before the writer is called.
    if (img.w <= 0 || img.h <= 0) return false;
    return stbi_write_png(path.c_str(), img.w, img.h, 4, img.px.data(), img.w * 4) != 0;
}

}  // namespace engine
