/*
 * Builds GL shader programs and keeps GL copies of the engine's textures, made on first request
 * and refreshed when their source changes. Lookups go through a table indexed like the texture
 * handles, where a generation tells apart successive textures that share an index. A sweep frees
 * copies whose texture has died, and a release drops everything, after which later lookups build
 * afresh. All of it needs a current GL context.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/gl_renderer.h"

namespace engine {

namespace {

// An id of 0 marks an empty slot. w and h are the size of the storage GL already holds, so they
// must return to 0 whenever the id is deleted.
struct TexSlot {
    uint32_t gen = 0;
    uint32_t version = 0;
    GLuint id = 0;
    int w = 0, h = 0;
    Filter filter = Filter::nearest;
    bool translucent = false;
    bool cutout = false;
};

std::vector<TexSlot> tex_slots;  // by texture index
GLuint white_tex = 0;

GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

void set_filter(Filter f) {
    GLint mode = f == Filter::linear ? GL_LINEAR : GL_NEAREST;
    // Acts on the bound texture. Only level 0 is ever uploaded, so the minifying filter must be
    // one without mipmaps; GL's default would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    // UVs stay within 0..1 everywhere; clamping keeps linear textures from bleeding across edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Rasters keep row 0 at the top; GL puts t = 0 at the first row uploaded. Uploading bottom row
// first lets every UV use the usual convention (v = 1 is the top of the image).
void upload(TexSlot& slot, const Raster& img) {
    // With h = 3, output row 0 comes from source row 2, row 1 from row 1 and row 2 from row 0.
    std::vector<uint8_t> flipped(img.px.size());
    size_t row = size_t(img.w) * 4;
    for (int y = 0; y < img.h; ++y)
        std::copy_n(img.px.data() + size_t(img.h - 1 - y) * row, row, flipped.data() + size_t(y) * row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Same size: overwrite the existing storage. A fresh slot is 0 x 0 and so takes the allocating
    // branch.
    if (slot.w == img.w && slot.h == img.h) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.w, img.h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.w, img.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        slot.w = img.w;
        slot.h = img.h;
    }
}

}  // namespace

GLuint gl_build_program(const char* vertex_src, const char* fragment_src) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_src);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_src);
    // Both stages are compiled before this test, so one run logs the errors of both.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Attached shaders are only flagged here; GL frees them along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader link: %s\n", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GLuint gl_white_texture() {
    if (!white_tex) {
        const uint8_t px[4] = {255, 255, 255, 255};
        glGenTextures(1, &white_tex);
        glBindTexture(GL_TEXTURE_2D, white_tex);
        set_filter(Filter::nearest);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    return white_tex;
}

GlTex gl_texture(Texture t) {
    const Raster* img = t ? texture_raster(t) : nullptr;
    if (!img || img->w <= 0 || img->h <= 0) return {gl_white_texture(), false, false};
    // Growing may move the slots, so the reference is taken afterwards.
    if (tex_slots.size() <= t.index) tex_slots.resize(t.index + 1);
    TexSlot& slot = tex_slots[t.index];
    uint32_t version = texture_version(t);
    Filter filter = texture_filter(t);
    // A hit binds nothing, while a miss leaves the texture bound, so callers cannot rely on the
    // binding.
    if (slot.id && slot.gen == t.gen && slot.version == version && slot.filter == filter)
        return {slot.id, slot.translucent, slot.cutout};
    if (slot.id && slot.gen != t.gen) {  // the index was reused by a new texture
        glDeleteTextures(1, &slot.id);
        slot = TexSlot{};
    }
    if (!slot.id) glGenTextures(1, &slot.id);
    glBindTexture(GL_TEXTURE_2D, slot.id);
    set_filter(filter);
    upload(slot, *img);
    slot.gen = t.gen;
    slot.version = version;
    slot.filter = filter;
    slot.translucent = texture_translucent(t);
    slot.cutout = false;
    // Alpha sits at bytes 3, 7, 11 and so on; a single value below 255 is enough.
    for (size_t i = 3; i < img->px.size(); i += 4)
        if (img->px[i] != 255) {
            slot.cutout = true;
            break;
        }
    return {slot.id, slot.translucent, slot.cutout};
}

void gl_textures_sweep() {
    for (uint32_t i = 0; i < tex_slots.size(); ++i) {
        TexSlot& slot = tex_slots[i];
        if (slot.id && !texture_alive(Texture{i, slot.gen})) {
            glDeleteTextures(1, &slot.id);
            // The slot is emptied, not erased, because erasing would shift the indices after it.
            slot = TexSlot{};
        }
    }
}

void gl_textures_release() {
    for (TexSlot& slot : tex_slots)
        if (slot.id) glDeleteTextures(1, &slot.id);
    tex_slots.clear();
    if (white_tex) glDeleteTextures(1, &white_tex);
    white_tex = 0;
}

}  // namespace engine
