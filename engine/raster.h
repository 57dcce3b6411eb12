#pragma once
// In-memory RGBA images: row-major, y = 0 is the top row. Everything works headless.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

struct Raster {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // w * h * 4 bytes

    Raster() = default;
    Raster(int w, int h, Rgba fill = {});
    Rgba get(int x, int y) const;          // out of range reads transparent black
    void set(int x, int y, Rgba c);        // out of range is ignored
};

Raster scaled(const Raster& img, int factor);  // nearest neighbour, integer factor >= 1
Raster mirrored_x(const Raster& img);          // left-right
Raster flipped_y(const Raster& img);           // top-bottom
// Crops to the bounding box of pixels with alpha > 0; empty images give `empty_w` x `empty_h`.
Raster cropped_to_content(const Raster& img, int empty_w = 10, int empty_h = 10);

void fill_rect(Raster& img, int x, int y, int w, int h, Rgba c);
void fill_ellipse(Raster& img, float cx, float cy, float rx, float ry, Rgba c);  // overwrites
// An arc band `width` pixels wide centred on `radius`, from `deg_from` to `deg_to` measured
// clockwise from +x with y down (as pixel rows run).
void draw_arc(Raster& img, float cx, float cy, float radius, float width, float deg_from, float deg_to, Rgba c);

// Small bitmap font: the UI font (with its symbol fallback) at 11 px line height without
// antialiasing, or at `px` for larger pixel text. Each glyph steps a whole number of pixels, so
// letters keep even gaps. Draws with the top-left of the line box at (x, y); returns the advance
// in pixels.
constexpr float BITMAP_FONT_PX = 11.0f;
int draw_bitmap_text(Raster& img, int x, int y, std::string_view utf8, Rgba c, float px = BITMAP_FONT_PX);
int bitmap_text_width(std::string_view utf8, float px = BITMAP_FONT_PX);

bool write_png(const Raster& img, const std::string& path);

}  // namespace engine
