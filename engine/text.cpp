/*
 * Turns UTF-8 text with inline colour tags into coloured, measured lines, and single code points
 * into coverage bitmaps. Layout decodes bytes to code points, collects them into runs and sums
 * their advances; measuring reuses that layout and keeps only the extents. Both advances and
 * bitmaps go through one font lookup that tries the main font, then the fallback, so widths and
 * pixels come from the same glyph. Fonts, cached advances and tag colours are shared state built
 * on first use, so no set-up call is needed.
 */
#include "engine/text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

// Compiled in by the build (see engine/CMakeLists.txt).
extern const unsigned char font_main_ttf[];
extern const unsigned long font_main_ttf_size;
extern const unsigned char font_fallback_ttf[];
extern const unsigned long font_fallback_ttf_size;

namespace engine {

namespace {

struct Font {
    // Keeps pointers into the font bytes instead of a copy, so those bytes must outlive it; the
    // embedded arrays do.
    stbtt_fontinfo info{};
    bool ok = false;
    // Font units to overlay units at text scale 1. Both fonts share the main font's em, so a
    // fallback glyph sits in the line like a main one.
    float unit = 0.0f;
};

struct Fonts {
    Font main, fallback;
    // The default of 1 keeps the division in font_ascent defined when the main font did not load.
    float line_units = 1.0f;  // main font ascent - descent + line gap
    float ascent_units = 0.0f;
    float gap_units = 0.0f;
    // Widths at text scale 1, so one entry per code point serves all text sizes.
    std::unordered_map<char32_t, float> advances;
};

bool _init_font(Font& f, const unsigned char* data) {
    int off = stbtt_GetFontOffsetForIndex(data, 0);
    f.ok = off >= 0 && stbtt_InitFont(&f.info, data, off) != 0;
    return f.ok;
}

float _units_per_em(const Font& f) {
    // stbtt_ScaleForMappingEmToPixels(info, 1) is 1 / unitsPerEm.
    return 1.0f / stbtt_ScaleForMappingEmToPixels(&f.info, 1.0f);
}

Fonts& _fonts() {
    static Fonts fonts = [] {
        Fonts fs;
        if (_init_font(fs.main, font_main_ttf)) {
            int asc = 0, desc = 0, gap = 0;
            stbtt_GetFontVMetrics(&fs.main.info, &asc, &desc, &gap);
            // stb_truetype reports descent as a negative number below the baseline, so subtracting
            // it adds: 800, -200 and gap 100 give 1100.
            fs.line_units = float(asc - desc + gap);
            fs.ascent_units = float(asc);
            fs.gap_units = float(gap);
            fs.main.unit = TEXT_LINE_HEIGHT / fs.line_units;
        }
        // The main font has to be set up first, because the fallback's unit derives from it. With
        // ems of 1000 and 2048 the fallback unit is the main one times 1000/2048, which gives both
        // fonts the same em size on screen.
        if (_init_font(fs.fallback, font_fallback_ttf) && fs.main.ok)
            fs.fallback.unit = fs.main.unit * _units_per_em(fs.main) / _units_per_em(fs.fallback);
        return fs;
    }();
    return fonts;
}

// The font that draws cp and its glyph index; glyph 0 of the main font (the missing-glyph box)
// when neither has it.
const Font* _font_for(char32_t cp, int* glyph, int* which) {
    Fonts& fs = _fonts();
    if (fs.main.ok) {
        if (int g = stbtt_FindGlyphIndex(&fs.main.info, int(cp))) {
            *glyph = g;
            *which = 0;
            return &fs.main;
        }
    }
    if (fs.fallback.ok) {
        if (int g = stbtt_FindGlyphIndex(&fs.fallback.info, int(cp))) {
            *glyph = g;
            *which = 1;
            return &fs.fallback;
        }
    }
    *glyph = 0;
    *which = -1;
    // The main font comes back even without a match, so glyph 0 can still be measured and drawn;
    // which = -1 is what tells this case apart. Null means there is no font to draw with.
    return fs.main.ok ? &fs.main : nullptr;
}

struct TagColors {
    std::unordered_map<std::string, glm::vec4> map{
        {"yellow", {1.0f, 0.847f, 0.290f, 1.0f}},      // #ffd84a
        {"orange", {1.0f, 0.604f, 0.235f, 1.0f}},      // #ff9a3c
        {"red", {1.0f, 0.290f, 0.227f, 1.0f}},         // #ff4a3a
        {"violet", {0.753f, 0.478f, 1.0f, 1.0f}},      // #c07aff
        {"light_gray", {0.722f, 0.722f, 0.722f, 1.0f}}, // #b8b8b8
    };
};

TagColors& _tags() {
    static TagColors tags;
    return tags;
}

// Decodes one code point at s[i]; advances i past it. Returns false for an invalid sequence,
// in which case i has moved past the one offending byte.
bool _decode(std::string_view s, size_t& i, char32_t* out) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        *out = c;
        ++i;
        return true;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else { ++i; return false; }
    if (i + len > s.size()) { ++i; return false; }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) { ++i; return false; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // min rejects overlong forms, such as C0 80 for 0; surrogates and values past 0x10FFFF are not
    // valid code points either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
    *out = cp;
    i += len;
    return true;
}

float _run_width(const std::u32string& t) {
    float w = 0.0f;
    for (char32_t cp : t) w += glyph_advance(cp);
    return w;
}

}  // namespace

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(s.size());
    size_t i = 0;
    char32_t cp = 0;
    while (i < s.size())
        if (_decode(s, i, &cp)) out.push_back(cp);
    return out;
}

// Surrogates and values above 0x10FFFF are dropped, so the result is valid UTF-8. 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
std::string u32_to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Counts what utf8_to_u32 would return, without building the string.
size_t utf8_length(std::string_view s) {
    size_t n = 0, i = 0;
    char32_t cp = 0;
    while (i < s.size())
        if (_decode(s, i, &cp)) ++n;
    return n;
}

// Adds or replaces a tag. Finished layouts keep their colours, since runs store the colour and not
// the name.
void set_tag_color(const std::string& name, glm::vec4 c) { _tags().map[name] = c; }

// A null out makes this a plain existence test; on a miss *out is left untouched.
bool tag_color(std::string_view name, glm::vec4* out) {
    auto& m = _tags().map;
    auto it = m.find(std::string(name));
    if (it == m.end()) return false;
    if (out) *out = it->second;
    return true;
}

float glyph_advance(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return 0.0f;  // control characters take no room
    Fonts& fs = _fonts();
    auto it = fs.advances.find(cp);
    if (it != fs.advances.end()) return it->second;
    int glyph = 0, which = 0;
    float adv = 0.0f;
    if (const Font* f = _font_for(cp, &glyph, &which)) {
        int a = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&f->info, glyph, &a, &lsb);
        adv = float(a) * f->unit;
    }
    // A zero for a code point without a font is cached as well.
    fs.advances.emplace(cp, adv);
    return adv;
}

int glyph_font(char32_t cp) {
    int glyph = 0, which = -1;
    _font_for(cp, &glyph, &which);
    return which;
}

// "a<red>b\nc" gives a first line with "a" in the base colour and "b" in red, then a second line
// with "c" still red, as a newline does not reset the colour. There is at least one line, even for
// empty text, and a trailing newline adds an empty one.
std::vector<TextLine> layout_text(std::string_view utf8, glm::vec4 base_color) {
    std::vector<TextLine> lines(1);
    glm::vec4 color = base_color;
    TextRun run{{}, color};
    // Measures the run before moving it out, then starts a fresh one in the current colour. Empty
    // runs are not stored, so adjacent tags leave no trace.
    auto flush = [&] {
        if (!run.text.empty()) {
            lines.back().width += _run_width(run.text);
            lines.back().runs.push_back(std::move(run));
        }
        run = TextRun{{}, color};
    };
    size_t i = 0;
    while (i < utf8.size()) {
        // Comparing raw bytes works because bytes of multi-byte UTF-8 sequences are all 0x80 or
        // above.
        char c = utf8[i];
        if (c == '\n') {
            flush();
            lines.emplace_back();
            ++i;
            continue;
        }
        if (c == '<') {
            size_t close = utf8.find('>', i + 1);
            glm::vec4 tc;
            // An unknown name falls through and only its '<' is taken as text, so in "<<red>" the
            // second '<' still opens a tag.
            if (close != std::string_view::npos && tag_color(utf8.substr(i + 1, close - i - 1), &tc)) {
                // Flushing comes before the colour change so that earlier text keeps its colour;
                // flush restarts the run in the old colour, hence run.color is set afterwards.
                flush();
                color = tc;
                run.color = tc;
                i = close + 1;
                continue;
            }
        }
        char32_t cp = 0;
        if (_decode(utf8, i, &cp)) run.text.push_back(cp);
    }
    flush();
    return lines;
}

// Empty text measures 0 wide and one line high, and "a\n" is two lines high.
glm::vec2 measure_text(std::string_view utf8, float scale) {
    std::vector<TextLine> lines = layout_text(utf8, glm::vec4(1.0f));
    float w = 0.0f;
    for (const TextLine& l : lines) w = std::max(w, l.width);
    return glm::vec2(w, float(lines.size()) * TEXT_LINE_HEIGHT) * scale;
}

GlyphBitmap rasterise_glyph(char32_t cp, float pixel_height, bool antialias) {
    GlyphBitmap g;
    int glyph = 0, which = 0;
    const Font* f = _font_for(cp, &glyph, &which);
    if (!f || pixel_height <= 0.0f) return g;
    // unit maps font units to overlay units at a line height of TEXT_LINE_HEIGHT.
    float scale = f->unit * pixel_height / TEXT_LINE_HEIGHT;
    int a = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&f->info, glyph, &a, &lsb);
    g.advance = float(a) * scale;
    // Without this, a control character the fonts lack would be drawn as the missing-glyph box,
    // while layout gives it no width.
    if (cp < 0x20 || cp == 0x7F) {
        g.advance = 0.0f;
        return g;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&f->info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    // A space has no pixels but keeps the advance set above.
    if (x1 <= x0 || y1 <= y0) return g;  // blanks
    g.w = x1 - x0;
    g.h = y1 - y0;
    g.xoff = x0;
    g.yoff = y0;
    g.alpha.assign(size_t(g.w) * size_t(g.h), 0);
    // The stride equals the width, so rows are packed without padding.
    stbtt_MakeGlyphBitmap(&f->info, g.alpha.data(), g.w, g.h, g.w, scale, scale, glyph);
    if (!antialias)
        for (uint8_t& p : g.alpha) p = p >= 128 ? 255 : 0;
    return g;
}

// With ascent 800, gap 100 and 1100 units per line, a 22 pixel line puts the baseline at (800 +
// 50) * 22 / 1100 = 17 pixels.
float font_ascent(float pixel_height) {
    const Fonts& fs = _fonts();
    // Half of any line gap sits above the ascender, so the glyphs stay centred in the line box.
    return (fs.ascent_units + fs.gap_units * 0.5f) * pixel_height / fs.line_units;
}

}  // namespace engine
