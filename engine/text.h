#pragma once
// Text measuring and layout for the overlay. Text scale 1 is a line height of 0.03 overlay units.
// Inline colour tags such as <yellow> colour the rest of the text until the next tag.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

constexpr float TEXT_LINE_HEIGHT = 0.03f;  // overlay units at scale 1

// A run of text in one colour on one line.
struct TextRun {
    std::u32string text;
    glm::vec4 color;
};
struct TextLine {
    std::vector<TextRun> runs;
    float width = 0.0f;  // overlay units at scale 1
};

// Splits at "\n" and colour tags. Unknown <...> sequences stay as text.
std::vector<TextLine> layout_text(std::string_view utf8, glm::vec4 base_color);
// Width and height in overlay units of text drawn at `scale`, tags excluded.
glm::vec2 measure_text(std::string_view utf8, float scale);
// Advance width of one code point at scale 1, in overlay units.
float glyph_advance(char32_t cp);

// Tag colours, settable by the game; "yellow", "orange", "red", "violet", "light_gray" exist.
void set_tag_color(const std::string& name, glm::vec4 c);
bool tag_color(std::string_view name, glm::vec4* out);

std::u32string utf8_to_u32(std::string_view s);  // invalid bytes are skipped
std::string u32_to_utf8(std::u32string_view s);
size_t utf8_length(std::string_view s);           // in code points

// Font access for renderers: the font that has the glyph (0 main, 1 fallback) and its
// metrics at a pixel size.
struct GlyphBitmap {
    int w = 0, h = 0;
    int xoff = 0, yoff = 0;   // from the pen position on the baseline, y down
    float advance = 0.0f;     // pixels
    std::vector<uint8_t> alpha;
};
int glyph_font(char32_t cp);  // 0 main, 1 fallback, -1 neither (drawn as the missing-glyph box)
GlyphBitmap rasterise_glyph(char32_t cp, float pixel_height, bool antialias = true);
float font_ascent(float pixel_height);  // pixels from the top of the line box to the baseline

}  // namespace engine
