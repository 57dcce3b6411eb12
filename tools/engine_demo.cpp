// A walk through everything the renderer draws: a textured, vertex-coloured room under fog,
// a few hundred instanced boxes, billboards, two cameras side by side with their own view
// models, and an overlay with tagged text, a button and a text field.
//
//   engine_demo                 a window; Escape quits
//   engine_demo --shot OUT.png  draws a few frames, saves the last one and exits
//   engine_demo --probe         exits 0 when a window with a GL 3.3 context opens, else 1
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/level.h"
#include "core/run.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/text.h"
#include "engine/texture.h"

using namespace engine;

namespace {

constexpr float ROOM_HALF_W = 10.0f;
// The length is a whole number of tiles, (140 + 6) / 2 = 73, so the last strip ends exactly at
// ROOM_FAR.
constexpr float ROOM_NEAR = -6.0f, ROOM_FAR = 140.0f;
constexpr float WALL_H = 5.0f;
constexpr float TILE = 2.0f;

// Deterministic per-texel noise, so the demo looks the same on every run.
uint32_t hash(uint32_t x) {
    // Unsigned arithmetic wraps, so the mixing is well defined and neighbouring inputs give
    // unrelated values.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

Raster stone_image() {
    Raster img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Courses are 8 texels high with upright joints 16 apart, moved by 8 on every second
            // course: rows 8 to 15 have joints at x = 8 and 24. Both periods divide 32, so the
            // pattern carries on across adjoining tiles.
            bool mortar = y % 8 == 0 || (x + (y / 8 % 2) * 8) % 16 == 0;
            int n = int(hash(uint32_t(y * 32 + x)) % 40);
            // With n from 0 to 39, mortar lies in 60 to 79 and stone in 150 to 189, so the byte
            // can't overflow and the two never mix.
            uint8_t v = uint8_t(mortar ? 60 + n / 2 : 150 + n);
            img.set(x, y, {v, uint8_t(v * 0.92f), uint8_t(v * 0.8f), 255});
        }
    // A bright mark in the top-left corner shows which way up the texture lands.
    fill_rect(img, 1, 1, 5, 3, {230, 60, 40, 255});
    return img;
}

Raster glow_image() {
    Raster img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre 31.5 lies between the middle texels, and the outermost ones are at
            // distance 1 or more. Alpha is therefore 0 all round the border and the quad's square
            // outline stays invisible.
            float dx = (float(x) - 31.5f) / 31.5f, dy = (float(y) - 31.5f) / 31.5f;
            float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            // Squaring makes the glow fall off faster: halfway out, alpha is 0.25 * 255 = 63.
            img.set(x, y, {255, 200, 120, uint8_t(a * a * 255.0f)});
        }
    return img;
}

glm::vec4 hue(float h) {
    // Each channel is a clamped triangle wave, shifted by a third of the circle: h = 0 gives (1,
    // 0, 0) and h = 1/3 gives (0, 1, 0). The next line squeezes this into 0.1 to 0.95, so no
    // channel is fully dark.
    glm::vec3 c = glm::clamp(glm::abs(glm::mod(h * 6.0f + glm::vec3(0, 4, 2), 6.0f) - 3.0f) - 1.0f, 0.0f, 1.0f);
    return glm::vec4(c * 0.85f + 0.1f, 1.0f);
}

// Baked light: warm pools under the torches along the walls.
glm::vec4 light_at(glm::vec3 p) {
    float l = 0.25f;
    // These positions match the glow quads in build_world, which stop before z = 60. Change both
    // loops together or the pools will drift away from their glows.
    for (float z = 4.0f; z < ROOM_FAR; z += 12.0f)
        for (float x : {-ROOM_HALF_W + 0.5f, ROOM_HALF_W - 0.5f}) {
            glm::vec3 d = p - glm::vec3(x, 3.5f, z);
            // A lone torch adds 1.4 * exp(-9 / 18) = 0.85 at 3 units and 0.19 at 6. Contributions
            // add up, hence the cap below.
            l += 1.4f * std::exp(-glm::dot(d, d) / 18.0f);
        }
    l = std::min(l, 1.0f);
    return glm::vec4(l, l * 0.85f, l * 0.7f, 1.0f);
}

void add_quad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float shade) {
    // Taken before the corners are pushed, so the indices point at this quad's own four vertices:
    // the second quad has base 4 and uses 4, 5, 6 and 4, 6, 7. Vertices are not shared, because
    // each quad carries the whole texture and its own shade. Positions, colours and texture
    // coordinates must grow in step.
    uint32_t base = uint32_t(m.pos.size());
    for (glm::vec3 p : {a, b, c, d}) {
        m.pos.push_back(p);
        // Light is sampled at the corners only, so TILE also decides how finely the pools show.
        m.col.push_back(light_at(p) * glm::vec4(shade, shade, shade, 1.0f));
    }
    m.uv.insert(m.uv.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.idx.insert(m.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

MeshData room_mesh() {
    MeshData m;
    for (float z = ROOM_NEAR; z < ROOM_FAR; z += TILE) {
        for (float x = -ROOM_HALF_W; x < ROOM_HALF_W; x += TILE)
            add_quad(m, {x, 0, z}, {x + TILE, 0, z}, {x + TILE, 0, z + TILE}, {x, 0, z + TILE}, 1.0f);
        for (float y = 0; y < WALL_H; y += TILE) {
            // The wall is not a whole number of tiles high: the rows run 0 to 2, 2 to 4 and 4 to
            // 5, and the last squeezes a full texture into half the height.
            float y1 = std::min(y + TILE, WALL_H);
            // The two walls run along z in opposite directions, so both wind the same way when
            // seen from inside the room.
            add_quad(m, {-ROOM_HALF_W, y, z + TILE}, {-ROOM_HALF_W, y, z}, {-ROOM_HALF_W, y1, z}, {-ROOM_HALF_W, y1, z + TILE}, 0.95f);
            add_quad(m, {ROOM_HALF_W, y, z}, {ROOM_HALF_W, y, z + TILE}, {ROOM_HALF_W, y1, z + TILE}, {ROOM_HALF_W, y1, z}, 0.95f);
        }
    }
    return m;
}

struct Demo {
    Entity cam1, cam2, player;
    std::vector<Entity> boxes;
    Entity eyes;
    float t = 0.0f;
};

// The update handler receives only the time step, so it reaches the scene through this global,
// which build_world must have filled first.
Demo demo;

void build_world() {
    render.fog_on = true;
    render.fog_color = glm::vec3(0.05f, 0.04f, 0.06f);
    render.fog_density = 0.045f;
    // Clearing to the fog colour lets the far end of the room fade into the background without an
    // edge.
    render.clear_color = render.fog_color;

    Texture stone = texture_create(stone_image(), Filter::nearest);
    Texture glow = texture_create(glow_image(), Filter::linear);

    Entity room = create(Model::mesh);
    set_mesh(room, room_mesh());
    set_texture(room, stone);
    // Seen from inside, the floor quads wind opposite to the wall quads, so culling either side
    // would lose one of them.
    set_double_sided(room, true);

    // 300 boxes, each its own colour and turn: one instanced draw.
    for (int i = 0; i < 300; ++i) {
        // A grid of 15 by 20: box 47 has gx = 2 and gz = 3, so it stands at x = -5, z = 10.8.
        int gx = i % 15, gz = i / 15;
        Entity b = create(Model::cube);
        // Sizes stay below 0.6, whose diagonal is under 0.85, so boxes one unit apart never touch
        // at any yaw. Half the size as height rests each box on the floor.
        float s = 0.35f + 0.25f * float(hash(uint32_t(i)) % 100) / 100.0f;
        set_pos(b, {-7.0f + float(gx), s * 0.5f, 6.0f + float(gz) * 1.6f});
        set_rot(b, {0.0f, float(i) * 17.0f, 0.0f});
        set_scale(b, s);
        set_color(b, hue(float(i) / 300.0f));
        demo.boxes.push_back(b);
    }
    // One of every other built-in shape near the cameras.
    Entity crate = create(Model::cube);
    set_pos(crate, {-3.0f, 0.6f, 3.0f});
    set_scale(crate, 1.2f);
    set_texture(crate, stone);
    Entity ball = create(Model::sphere);
    set_pos(ball, {3.0f, 0.8f, 3.5f});
    set_scale(ball, 1.2f);
    set_color(ball, {0.45f, 0.9f, 1.0f, 1.0f});
    Entity puddle = create(Model::disc);
    // Raised a little off the floor at y = 0, since surfaces in the same plane would flicker
    // through each other; the slab below is raised too.
    set_pos(puddle, {0.0f, 0.02f, 2.5f});
    set_scale(puddle, 2.2f);
    set_color(puddle, {0.35f, 0.85f, 0.3f, 0.8f});
    Entity slab = create(Model::plane);
    set_pos(slab, {-6.0f, 0.03f, 1.0f});
    set_scale(slab, 2.0f);
    set_color(slab, {0.9f, 0.8f, 0.3f, 1.0f});

    // Torch glows on both walls, turned to each camera on their own.
    for (float z = 4.0f; z < 60.0f; z += 12.0f)
        for (float x : {-ROOM_HALF_W + 0.5f, ROOM_HALF_W - 0.5f}) {
            Entity g = create(Model::quad);
            set_billboard(g, true);
            set_texture(g, glow);
            set_pos(g, {x, 3.5f, z});
            set_scale(g, 3.0f);
            set_color(g, {1.0f, 1.0f, 1.0f, 0.9f});
        }
    // A billboard group: two eyes laid out in billboard space.
    demo.eyes = create(Model::none);
    set_billboard(demo.eyes, true);
    set_pos(demo.eyes, {1.5f, 1.85f, 9.0f});
    set_scale(demo.eyes, 3.0f);
    for (float side : {-1.0f, 1.0f}) {
        Entity eye = create(Model::quad, demo.eyes);
        set_pos(eye, {side * 0.075f, 0.0f, 0.0f});
        set_scale(eye, {0.075f, 0.09f, 1.0f});
        set_color(eye, {1.0f, 0.15f, 0.1f, 0.9f});
    }

    // First player: a camera under a yawing body, with a view-model blade.
    demo.player = create(Model::none);
    // Yaw belongs to this body and pitch to the camera under it, so update can overwrite the
    // body's rotation every frame without losing the camera's 6 degree tilt.
    set_pos(demo.player, {0.0f, 0.0f, -4.0f});
    demo.cam1 = create(Model::none, demo.player);
    set_pos(demo.cam1, {0.0f, 2.0f, 0.0f});
    set_rot(demo.cam1, {6.0f, 0.0f, 0.0f});
    set_hide_mask(demo.cam1, 2);
    Entity blade = create(Model::cube, demo.cam1);
    set_view_model(blade, true);
    set_pos(blade, {0.5f, -0.42f, 0.85f});
    set_rot(blade, {8.0f, -8.0f, 14.0f});
    set_scale(blade, {0.08f, 0.7f, 0.08f});
    set_color(blade, {0.75f, 0.78f, 0.85f, 1.0f});
    Entity hilt = create(Model::cube, blade);
    set_pos(hilt, {0.0f, -0.45f, 0.0f});
    // Measured in the blade's scaled space: 4.0 * 0.08 makes the hilt 0.32 wide, against the
    // blade's 0.08.
    set_scale(hilt, {4.0f, 0.08f, 2.0f});
    set_color(hilt, {0.5f, 0.32f, 0.15f, 1.0f});

    // Second player looks back across the room from a corner, with its own view model.
    demo.cam2 = create(Model::none);
    set_pos(demo.cam2, {-8.0f, 4.0f, 34.0f});
    look_at(demo.cam2, {2.0f, 0.5f, 8.0f});
    set_hide_mask(demo.cam2, 1);
    Entity shield = create(Model::cube, demo.cam2);
    set_view_model(shield, true);
    set_pos(shield, {-0.38f, -0.44f, 0.78f});
    set_rot(shield, {4.0f, 30.0f, -4.0f});
    set_scale(shield, {0.4f, 0.5f, 0.06f});
    set_color(shield, {0.55f, 0.2f, 0.12f, 1.0f});

    render.cams[0] = Camera{demo.cam1, true};
    // Set after the assignment above, which replaces the whole camera. The two regions split the
    // window into a left and a right half.
    render.cams[0].region = {0.0f, 0.0f, 0.5f, 1.0f};
    render.cams[1] = Camera{demo.cam2, true};
    render.cams[1].region = {0.5f, 0.0f, 1.0f, 1.0f};
}

void build_overlay() {
    // Overlay positions are measured from the centre, with x reaching ar / 2 to each side and y
    // reaching 0.5. So -ar / 4 is the middle of the first player's half.
    float ar = ui_aspect();
    Ui panel = ui_create(UiKind::quad);
    ui_set_size(panel, {0.62f, 0.15f});
    // Puts the anchor at the top left corner, so the position below is a margin from the window's
    // corner rather than the panel's centre.
    ui_set_origin(panel, {-0.5f, 0.5f});
    ui_set_pos(panel, {-ar / 2 + 0.015f, 0.485f});
    ui_set_color(panel, {0.0f, 0.0f, 0.0f, 0.55f});
    ui_set_depth(panel, 0.1f);

    Ui log = ui_create(UiKind::text);
    ui_set_text(log, "<yellow>Morvath<light_gray> \xe2\x80\x93 Engine-Demo\n"
                     "Nebel, <red>300 Kisten<light_gray>, Billboards\n"
                     "<violet>\xc3\x84\xc3\x96\xc3\x9c \xc3\xa4\xc3\xb6\xc3\xbc \xc3\x9f \xe2\x99\xa5 \xe2\x9c\x93 \xf0\x9f\x9b\xa1 <orange>Zwei Kameras");
    ui_set_origin(log, {-0.5f, 0.5f});
    ui_set_pos(log, {-ar / 2 + 0.03f, 0.47f});
    ui_set_text_scale(log, 1.1f);

    Ui title = ui_create(UiKind::text);
    ui_set_text(title, "SPIELER 2");
    ui_set_origin(title, {0.5f, 0.5f});
    ui_set_pos(title, {ar / 2 - 0.03f, 0.47f});
    ui_set_text_scale(title, 1.6f);
    ui_set_color(title, {1.0f, 0.82f, 0.23f, 1.0f});

    Ui button = ui_create(UiKind::button);
    ui_set_size(button, {0.42f, 0.075f});
    ui_set_pos(button, {-ar / 4, -0.3f});
    ui_set_color(button, {0.14f, 0.11f, 0.06f, 1.0f});
    ui_set_highlight(button, {0.23f, 0.17f, 0.08f, 1.0f});
    ui_set_text(button, "WEITER");
    ui_set_text_color(button, {1.0f, 0.82f, 0.23f, 1.0f});
    ui_set_text_scale(button, 0.95f);
    ui_on_click(button, [] { std::puts("WEITER"); });
    // The literal is split because a hex escape takes in every hex digit that follows, and the c
    // of "ck" would be read as part of it.
    ui_set_tooltip(button, "Zur\xc3\xbc" "ck ins Spiel\n<yellow>Linksklick");

    Ui field = ui_create(UiKind::field);
    ui_set_size(field, {0.35f, 0.045f});
    ui_set_pos(field, {-ar / 4, -0.4f});
    ui_set_color(field, {0.09f, 0.07f, 0.04f, 1.0f});
    ui_set_text_color(field, {0.91f, 0.85f, 0.66f, 1.0f});
    ui_set_field(field, 64, false);
    ui_set_text(field, "held@beispiel.de");
    ui_focus(field);

    Ui cross = ui_create(UiKind::text);
    ui_set_text(cross, "+");
    ui_set_pos(cross, {-ar / 4, 0.0f});
    ui_set_color(cross, {1.0f, 1.0f, 1.0f, 0.6f});
}

void update(float dt) {
    demo.t += dt;
    // Swings 12 degrees to either side, one full swing taking 2 pi / 0.3, about 21 seconds.
    set_rot(demo.player, {0.0f, std::sin(demo.t * 0.3f) * 12.0f, 0.0f});
    // Turns every seventh box, 43 of the 300, at 40 degrees a second. Adding i keeps them out of
    // step, and the others hold the angle from build_world.
    for (size_t i = 0; i < demo.boxes.size(); i += 7) set_rot(demo.boxes[i], {0.0f, demo.t * 40.0f + float(i), 0.0f});
}

}  // namespace

int main(int argc, char** argv) {
    bool probe = false;
    std::string shot;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--probe") {
            probe = true;
        } else if (a == "--shot" && i + 1 < argc) {
            // Takes the next argument as the file name and skips it. A --shot with nothing after
            // it fails the condition above and ends in the usage message.
            shot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: engine_demo [--probe] [--shot OUT.png]\n");
            return 2;
        }
    }
    AppConfig cfg;
    cfg.headless = false;
    if (!app_init(cfg)) {
        std::fprintf(stderr, "engine_demo: no window with an OpenGL 3.3 core context\n");
        return 1;
    }
    // The successful app_init is the whole answer, so the probe leaves before any scene is built.
    if (probe) {
        app_shutdown();
        return 0;
    }
    build_world();
    build_overlay();
    // Installed after the world is built, because update writes to the player and boxes created
    // there.
    set_update_handler(update);
    set_input_handler([](const std::string& key) {
        if (key == "escape") app_quit();
    });
    int rc = 0;
    if (!shot.empty()) {
        // Rest the pointer on the button long enough for its highlight and tooltip to show.
        inject_mouse_move({-ui_aspect() / 4 + 0.1f, -0.29f});
        // Forty fixed steps make two thirds of a second of demo time, whatever the speed of the
        // machine.
        for (int i = 0; i < 40; ++i) app_step(1.0f / 60.0f);
        if (draw_and_save(shot)) {
            DrawStats s = last_draw_stats();
            std::printf("%s: %d draw calls, %d instances, %d overlay calls\n", shot.c_str(), s.draw_calls, s.instances,
                        s.overlay_calls);
        } else {
            std::fprintf(stderr, "engine_demo: could not save %s\n", shot.c_str());
            // Recorded rather than returned, so that app_shutdown still runs after a failed save.
            rc = 1;
        }
    } else {
        app_run();
    }
    app_shutdown();
    return rc;
}
