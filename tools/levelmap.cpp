// levelmap SEED DEPTH [--hunter] [--populated]: prints the level an online run would build for
// that seed and depth as ASCII, so designers can look at levels and other tools can read them.
// With --populated the level is also built and populated as a level start does, and every placed
// object follows the map, one a line, list by list in list order.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/furniture.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "dungeon/props.h"
#include "items/ground.h"
#include "tools/tool_args.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "levelmap: %s\n"
                 "usage: levelmap SEED DEPTH [--hunter] [--populated]\n"
                 "  SEED    non-negative integer (the stream is seeded with SEED * 1000 + DEPTH)\n"
                 "  DEPTH   1 to 10\n"
                 "  --hunter     force a stalker level\n"
                 "  --populated  also build and populate it and list every placed object after the map:\n"
                 "               KIND [KEY] X Z [open|closed|GATE_INDEX|elite]\n",
                 why);
    return 2;
}

// One line per placed object: kind, key where it has one, world position, and what tells
// gates, levers and elite creatures apart.
void print_population() {
    for (const auto& m : mv::creatures.monsters)
        std::printf("monster %s %.2f %.2f%s\n", m->key.c_str(), m->x, m->z, m->elite ? " elite" : "");
    for (const mv::GroundItem& it : mv::ground.items) std::printf("item %s %.2f %.2f\n", it.key.c_str(), it.x, it.z);
    for (const mv::Door& d : mv::furniture.doors) std::printf("door %.2f %.2f\n", d.x, d.z);
    for (const mv::Door& g : mv::furniture.gates) std::printf("gate %.2f %.2f %s\n", g.x, g.z, g.open ? "open" : "closed");
    for (const mv::Lever& lv : mv::furniture.levers) std::printf("lever %.2f %.2f %d\n", lv.x, lv.z, lv.target);
    for (const mv::Chest& c : mv::furniture.chests) std::printf("chest %.2f %.2f\n", c.x, c.z);
    for (const mv::RatHole& h : mv::furniture.ratholes) std::printf("rathole %.2f %.2f\n", h.x, h.z);
    for (const mv::Prop& p : mv::decor.props) std::printf("prop %s %.2f %.2f\n", p.kind.c_str(), p.x, p.z);
    for (const mv::Shrine& s : mv::furniture.shrines) std::printf("shrine %.2f %.2f\n", s.x, s.z);
    if (mv::furniture.trader) std::printf("trader %.2f %.2f\n", mv::furniture.trader->x, mv::furniture.trader->z);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool hunter = false, populated = false;
    std::vector<std::string> pos;
    for (const std::string& a : args) {
        if (a == "--hunter")
            hunter = true;
        else if (a == "--populated")
            populated = true;
        else if (a.size() > 1 && a[0] == '-' && (a[1] < '0' || a[1] > '9'))
            return usage(("unknown option " + a).c_str());
        else
            pos.push_back(a);
    }
    if (pos.size() != 2) return usage("expected SEED and DEPTH");
    uint64_t seed_v = 0, depth_v = 0;
    if (!parse_u64(pos[0], seed_v) || seed_v > (UINT64_MAX - 10) / 1000) return usage("SEED must be a non-negative integer");
    if (!parse_u64(pos[1], depth_v) || depth_v < 1 || depth_v > static_cast<uint64_t>(mv::MAX_DEPTH))
        return usage("DEPTH must be 1 to 10");

    // The game makes its cached textures at start-up, before any level seeds the stream.
    if (populated) mv::make_startup_textures();
    mv::run = mv::Run{};
    mv::run.depth = static_cast<int>(depth_v);
    mv::run.force_jaeger = hunter;
    mv::seed(mv::level_seed(seed_v, static_cast<int>(depth_v)));
    mv::generate_level();
    if (populated) {
        mv::build_level();
        mv::populate_level();
    }

    const mv::Level& L = mv::level;
    std::vector<std::string> rows(static_cast<size_t>(L.GH), std::string(static_cast<size_t>(L.GW), '#'));
    for (int z = 0; z < L.GH; ++z)
        for (int x = 0; x < L.GW; ++x)
            if (mv::grid_code(x, z) == 1) rows[z][x] = '.';
    // Painted lowest priority first, so later marks win.
    auto mark = [&](mv::Tile t, char c) {
        if (mv::in_grid(t.x, t.z)) rows[t.z][t.x] = c;
    };
    for (const mv::Torch& t : L.torches) mark(mv::tile_at(t.x, t.z), 't');
    for (const mv::Lair& l : L.lair_rooms)
        for (int z = l.y; z < l.y + l.h; ++z)
            for (int x = l.x; x < l.x + l.w; ++x)
                if (mv::grid_code(x, z) == 1) mark({x, z}, 'L');
    for (const mv::SecretWall& s : L.secrets) mark({s.ox, s.oz}, 'n');
    for (const mv::SecretWall& s : L.secrets) mark({s.tx, s.tz}, 'S');
    if (L.exit_pos) mark(mv::tile_at(L.exit_pos->x, L.exit_pos->z), 'X');
    mark(mv::tile_at(L.entrance.x, L.entrance.z), 'E');

    std::printf("size %d %d rooms %zu special %s hunter %d\n", L.GW, L.GH, L.rooms.size(),
                L.special ? mv::special_name(L.special->typ) : "none", L.hunter_level ? 1 : 0);
    for (const std::string& r : rows) std::printf("%s\n", r.c_str());
    if (populated) print_population();
    return 0;
}
