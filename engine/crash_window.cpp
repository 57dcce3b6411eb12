/*
 * Shows a heading and a list of coloured lines in a window of its own and blocks until the user
 * closes it. Each text is rasterised once into a texture, and the loop then only repaints those
 * textures and polls events. It creates its own SDL window and renderer, and returns without a
 * message if video, renderer or fonts cannot be set up.
 */
#include "engine/crash_window.h"

#include <SDL.h>

// A private copy of the rasteriser: this window must not depend on the renderer's state.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include "engine/text.h"

extern const unsigned char font_mono_ttf[];
extern const unsigned char font_mono_bold_ttf[];

namespace engine {

namespace {

// A font at one fixed pixel size. scale turns font units into pixels, and ascent is the distance
// in pixels from the top of a line to its baseline.
struct Face {
    stbtt_fontinfo info;
    float scale = 1.0f;
    int ascent = 0;
};

// The font info keeps pointing into data instead of copying it, so data must outlive the Face.
bool load_face(Face& f, const unsigned char* data, float pixel_size) {
    if (!stbtt_InitFont(&f.info, data, stbtt_GetFontOffsetForIndex(data, 0))) return false;
    f.scale = stbtt_ScaleForPixelHeight(&f.info, pixel_size);
    int asc, desc, gap;
    stbtt_GetFontVMetrics(&f.info, &asc, &desc, &gap);
    f.ascent = static_cast<int>(asc * f.scale + 0.5f);
    return true;
}

// Renders a line into an ARGB surface-sized texture; null on failure.
SDL_Texture* render_line(SDL_Renderer* r, Face& f, const std::string& utf8, unsigned rgb, int* tw, int* th) {
    // Works in two passes over the code points: the first adds up the advances to size the
    // surface, the second draws. Both round each advance the same way, so the pen ends exactly at
    // w.
    std::u32string s = utf8_to_u32(utf8);
    int w = 0;
    for (char32_t c : s) {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, static_cast<int>(c), &adv, &lsb);
        w += static_cast<int>(adv * f.scale + 0.5f);
    }
    // Leaves room for descenders below the baseline: an ascent of 20 gives 28 + 2 = 30 rows.
    int h = static_cast<int>(f.ascent * 1.4f) + 2;
    // An empty text ends here, as a surface needs a width. The caller skips it but its row stays
    // blank, because rows are placed by index.
    if (w <= 0) return nullptr;
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surf) return nullptr;
    SDL_memset(surf->pixels, 0, static_cast<size_t>(surf->pitch) * h);
    int pen = 0;
    for (char32_t c : s) {
        int gw = 0, gh = 0, xo = 0, yo = 0;
        unsigned char* bm = stbtt_GetCodepointBitmap(&f.info, f.scale, f.scale, static_cast<int>(c), &gw, &gh, &xo, &yo);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                int px = pen + xo + x, py = f.ascent + yo + y;
                // Glyphs may reach outside their advance or the line height; those pixels are cut
                // off rather than written outside the surface.
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surf->pixels) + py * surf->pitch);
                // The glyph's coverage becomes the alpha and the colour fills the low 24 bits. rgb
                // must leave its top byte zero, or it would alter the alpha.
                row[px] = (static_cast<Uint32>(bm[y * gw + x]) << 24) | rgb;
            }
        stbtt_FreeBitmap(bm, nullptr);
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, static_cast<int>(c), &adv, &lsb);
        pen += static_cast<int>(adv * f.scale + 0.5f);
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, surf);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    *tw = w;
    *th = h;
    // The texture holds its own copy of the pixels, so the surface can go whether or not the
    // texture was made.
    SDL_FreeSurface(surf);
    return t;
}

}  // namespace

void show_crash_window(const std::string& title, int w, int h, const std::string& heading, unsigned heading_color,
                       const std::vector<CrashLine>& lines) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    // If no default renderer can be made, drawing in software is tried before giving up.
    if (!r) r = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    Face big, small;
    // If there is no renderer or a font fails to load, the loop is skipped and control falls
    // through to the clean-up below.
    if (r && load_face(big, font_mono_bold_ttf, 24.0f) && load_face(small, font_mono_ttf, 13.0f * 1.25f)) {
        struct Tex {
            SDL_Texture* t;
            int w, h, x, y;
        };
        std::vector<Tex> texts;
        int tw = 0, th = 0;
        if (SDL_Texture* t = render_line(r, big, heading, heading_color, &tw, &th)) texts.push_back({t, tw, th, 30, 22});
        // Rows are 20 pixels apart starting at 70, so the line with index 3 sits at y = 130.
        for (size_t i = 0; i < lines.size(); ++i)
            if (SDL_Texture* t = render_line(r, small, lines[i].text, lines[i].color, &tw, &th))
                texts.push_back({t, tw, th, 30, 70 + 20 * static_cast<int>(i)});
        bool open = true;
        while (open) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) open = false;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) open = false;
            }
            SDL_SetRenderDrawColor(r, 0x0e, 0x0b, 0x07, 255);
            SDL_RenderClear(r);
            for (const Tex& t : texts) {
                SDL_Rect dst{t.x, t.y, t.w, t.h};
                SDL_RenderCopy(r, t.t, nullptr, &dst);
            }
            SDL_RenderPresent(r);
            // Holds the loop to at most about 20 repaints a second, as the renderer is not asked
            // for vsync.
            SDL_Delay(50);
        }
        // Textures belong to the renderer and must be destroyed before it, just as the renderer
        // goes before its window.
        for (const Tex& t : texts) SDL_DestroyTexture(t.t);
    }
    if (r) SDL_DestroyRenderer(r);
    if (win) SDL_DestroyWindow(win);
    // Balances the SDL_InitSubSystem above. SDL counts these calls, so video stays up if something
    // else had already started it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace engine
