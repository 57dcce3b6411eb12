/*
 * Paints explored tiles, the exit, creatures, players and markers into a raster and hands it to
 * the HUD as a texture. When map_t runs out, update_minimap calls draw_minimap, which first
 * extends level.explored around the active players and then paints in layers, later ones covering
 * earlier ones. Markers enter through add_map_marker, which either queues a request in markbuf or
 * passes it to _apply_marker; that one keeps the list and the column entities in step.
 */
#include "ui/minimap.h"

#include <cmath>

#include "core/boxes.h"
#include "core/color.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/targets.h"
#include "ui/hud.h"

namespace mv {

using engine::Raster;
using engine::Rgba;

Minimap minimap;

namespace {

constexpr Rgba MAP_BG{0, 0, 0, 140};
constexpr Rgba MAP_FLOOR{170, 160, 130, 200};
constexpr Rgba MAP_WALL{60, 55, 45, 220};
constexpr Rgba MAP_EXIT{255, 210, 58, 255};
constexpr Rgba MAP_COMPANION{80, 220, 100, 255};
constexpr Rgba MAP_BOSS{255, 64, 255, 255};
constexpr Rgba MAP_HOSTILE{255, 48, 48, 255};
constexpr Rgba MAP_P1{255, 255, 255, 255};
constexpr Rgba MAP_P2{70, 140, 255, 255}, MAP_P2_DIR{120, 190, 255, 255};
constexpr Rgba MAP_NET{170, 120, 255, 255}, MAP_NET_DIR{200, 170, 255, 255};
constexpr Rgba MAP_MARK_EDGE{10, 8, 4, 255};
constexpr Rgba MARK_P1{255, 210, 58, 255}, MARK_P2{90, 170, 255, 255};

// The image is drawn with +z up, so map row pz lands on image row h - 1 - pz. Positions may come
// from the network (the partner, mirrored monsters, markers): every pixel is checked to lie
// inside the image, and nothing out of range is ever turned into an index.
struct MapImage {
    Raster img;
    void put(long px, long pz, Rgba c) {
        if (px < 0 || pz < 0 || px >= img.w || pz >= img.h) return;
        // Flips pz and finds the first of the pixel's four bytes: in a 30 x 30 image, (4, 0) lands
        // on row 29, so at = (29 * 30 + 4) * 4 = 3496.
        const size_t at = (static_cast<size_t>(img.h - 1 - pz) * static_cast<size_t>(img.w) + static_cast<size_t>(px)) * 4;
        img.px[at] = c.r;
        img.px[at + 1] = c.g;
        img.px[at + 2] = c.b;
        img.px[at + 3] = c.a;
    }
    void block(long px, long pz, Rgba c) {  // 3 x 3 from its corner
        for (long dz = 0; dz < 3; ++dz)
            for (long dx = 0; dx < 3; ++dx) put(px + dx, pz + dz, c);
    }
};

// A world coordinate in map pixels (truncated), or nothing when it is not a number or lies so
// far out that no pixel of a mark around it could show.
std::optional<long> world_px(double v, int size) {
    if (!std::isfinite(v)) return std::nullopt;
    // Three pixels per tile, so 2.5 tiles give 7.5 and then pixel 7. The range test comes before
    // the cast because converting a double too large for long is undefined.
    const double p = v / TILE * 3.0;
    if (p < -8.0 || p > size + 8.0) return std::nullopt;
    return static_cast<long>(p);
}

std::optional<Tile> safe_tile(double x, double z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
    // Floor, not a plain cast: -0.1 tiles becomes -1 and is refused, where a cast would give tile
    // 0. The bounds are tested while the values are still doubles, before the int conversion.
    const double tx = std::floor(x / TILE), tz = std::floor(z / TILE);
    if (tx < 0 || tz < 0 || tx >= level.GW || tz >= level.GH) return std::nullopt;
    return Tile{static_cast<int>(tx), static_cast<int>(tz)};
}

void draw_player(MapImage& m, double x, double z, double yaw, Rgba body, Rgba dir) {
    const auto px = world_px(x, m.img.w), pz = world_px(z, m.img.h);
    if (!px || !pz || !std::isfinite(yaw)) return;
    m.block(*px - 1, *pz - 1, body);
    const double r = glm::radians(yaw);
    // The heading pixel lies up to 3 pixels from the middle, yaw 0 pointing to +z and 90 to +x. At
    // 45 degrees both parts are 2.12, cut to 2, which still clears the body's one-pixel reach.
    m.put(*px + static_cast<long>(3.0 * std::sin(r)), *pz + static_cast<long>(3.0 * std::cos(r)), dir);
}

void explore_around(const Pos& at) {
    const std::optional<Tile> t = safe_tile(at.x, at.z);
    if (!t) return;
    // A disc on the tile grid: (5, 1) gives 26 and is in, (5, 2) gives 29 and is out. Walls do not
    // block it, so tiles behind them are revealed too.
    for (int dz = -5; dz <= 5; ++dz)
        for (int dx = -5; dx <= 5; ++dx)
            if (dx * dx + dz * dz <= 28 && in_grid(t->x + dx, t->z + dz)) level.explored.insert({t->x + dx, t->z + dz});
}

engine::Entity _marker_beacon(int tx, int tz, const std::string& source) {
    const glm::vec4 col = C(source == "P2" ? "#5aaaff" : "#ffd23a");
    engine::Entity root = engine::create(engine::Model::none, level_root());
    engine::set_pos(root, {(static_cast<float>(tx) + 0.5f) * TILE, 0.0f, (static_cast<float>(tz) + 0.5f) * TILE});
    // Two upright quads crossed at a right angle, so the column shows from every side; a single
    // one would vanish edge on.
    for (float yaw : {0.0f, 90.0f}) {
        engine::Entity q = engine::create(engine::Model::quad, root);
        engine::set_pos(q, {0.0f, WALL_H / 2.0f, 0.0f});
        engine::set_rot(q, {0.0f, yaw, 0.0f});
        engine::set_scale(q, {0.55f, WALL_H, 1.0f});
        engine::set_color(q, {col.x, col.y, col.z, 0.38f});
        engine::set_unlit(q, true);
        engine::set_double_sided(q, true);
    }
    engine::Entity plate = engine::create(engine::Model::cube, root);
    engine::set_pos(plate, {0.0f, 0.06f, 0.0f});
    engine::set_scale(plate, {0.26f, 0.1f, 0.26f});
    engine::set_color(plate, col);
    engine::set_unlit(plate, true);
    return root;
}

}  // namespace

Raster draw_minimap() {
    if (run_exists())
        for (PlayerRef r : active_player_refs()) explore_around(player_xy(r));
    MapImage m{Raster(3 * std::max(0, level.GW), 3 * std::max(0, level.GH), MAP_BG)};
    for (const Tile& t : level.explored) m.block(3L * t.x, 3L * t.z, grid_code(t.x, t.z) == 1 ? MAP_FLOOR : MAP_WALL);
    if (level.exit_pos)
        if (std::optional<Tile> e = safe_tile(level.exit_pos->x, level.exit_pos->z); e && level.explored.count(*e))
            m.block(3L * e->x, 3L * e->z, MAP_EXIT);

    for (const auto& mp : creatures.monsters) {
        const Monster& mo = *mp;
        // Dying creatures and those with jaeger set are left out, and a hostile one shows only
        // while aggro is set. Explored tiles are not consulted, so a creature can appear over
        // unexplored ground.
        if (mo.dying > 0 || mo.t->jaeger) continue;
        if (!mo.t->friendly && !mo.aggro) continue;
        const std::optional<Tile> t = safe_tile(mo.x, mo.z);
        if (!t) continue;
        m.block(3L * t->x, 3L * t->z, mo.t->friendly ? MAP_COMPANION : mo.t->boss ? MAP_BOSS : MAP_HOSTILE);
    }

    if (run_exists()) draw_player(m, P().x, P().z, p1.yaw, MAP_P1, MAP_P1);
    bool other = false;
    if (p2_active()) {
        const Seat& s = players.seat[1];
        draw_player(m, s.P->x, s.P->z, s.yaw, MAP_P2, MAP_P2_DIR);
        other = true;
    }
    const NetPeer& peer = players.ptarget;
    if (run.online && peer.alive && peer.x && peer.z) {
        draw_player(m, *peer.x, *peer.z, peer.rot, MAP_NET, MAP_NET_DIR);
        other = true;
    }
    for (const MapMarker& k : minimap.map_markers) {
        m.block(3L * k.tx, 3L * k.tz, MAP_MARK_EDGE);
        m.put(3L * k.tx + 1, 3L * k.tz + 1, k.col);
    }
    minimap.last_minimap_debug.p2 = other;
    minimap.last_minimap_debug.markers = static_cast<int>(minimap.map_markers.size());
    // A member of a local is not moved by a plain return, so without std::move the pixels would be
    // copied.
    return std::move(m.img);
}

void update_minimap(double dt) {
    minimap.map_t -= dt;
    if (minimap.map_t > 0) return;
    minimap.map_t = MAP_REDRAW;
    Raster img = draw_minimap();
    if (img.w == 0 || img.h == 0) return;
    // One texture for the whole program, its image replaced in place: no texture per redraw.
    if (!engine::texture_alive(minimap.tex)) minimap.tex = engine::texture_create(std::move(img), engine::Filter::nearest);
    else engine::texture_update(minimap.tex, std::move(img));
    if (engine::ui_alive(hud.minimap_e) && !(engine::ui_texture(hud.minimap_e) == minimap.tex))
        engine::ui_set_texture(hud.minimap_e, minimap.tex);
}

std::optional<bool> add_map_marker(double x, double z, const std::string& source) {
    const std::optional<Tile> t = safe_tile(x, z);
    if (!t) return false;
    if (run.online && !startup.SERVER) {
        minimap.markbuf.push_back({t->x, t->z, source});
        return std::nullopt;
    }
    return _apply_marker(t->x, t->z, source);
}

bool _apply_marker(int tx, int tz, const std::string& source) {
    if (!in_grid(tx, tz)) return false;
    auto& list = minimap.map_markers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->tx != tx || it->tz != tz) continue;
        engine::destroy(it->e3d);
        // The function returns right after this, because erase leaves the iterator invalid; the
        // column goes first, while the entry still holds its handle.
        list.erase(it);
        msg("Kartenpunkt entfernt.", "light_gray");
        return false;
    }
    // With 10 markers set, an eleventh pushes out the oldest, whose column has to be destroyed
    // with it.
    if (list.size() >= MAX_MARKERS) {
        engine::destroy(list.front().e3d);
        list.erase(list.begin());
    }
    list.push_back({tx, tz, source, source == "P2" ? MARK_P2 : MARK_P1, _marker_beacon(tx, tz, source)});
    msg(source + ": Kartenpunkt markiert.", source == "P2" ? "light_gray" : "yellow");
    return true;
}

void clear_map_markers() {
    for (MapMarker& k : minimap.map_markers) engine::destroy(k.e3d);
    minimap.map_markers.clear();
    // Queued requests name tiles of the previous level; kept, they could put markers on the new
    // one.
    minimap.markbuf.clear();
    // With no time left, the next update redraws at once.
    minimap.map_t = 0.0;
}

}  // namespace mv
