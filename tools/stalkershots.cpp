// The stalker as the player meets it, on one sheet: leaning out of a corner, staring from the end
// of a line of sight with the vignette closing in, and the jump scare frame by frame. The
// pictures come from the real frame loop at the times the scares run on.
// Usage: stalkershots OUT.png   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/players.h"
#include "app/run_flow.h"
#include "base/util.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/stalker.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"
#include "tools/tool_sheet.h"

using namespace mv;

namespace {

double yaw_to(double x, double z) { return glm::degrees(std::atan2(x - P().x, z - P().z)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stalkershots OUT.png\n");
        return 2;
    }
    const std::string out = out_path(argv[1]);
    if (out.empty()) {
        std::fprintf(stderr, "stalkershots: cannot use %s\n", argv[1]);
        return 2;
    }
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "morvath_stalkershots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 640;
    cfg.height = 400;
    cfg.vsync = false;
    if (!start_tool_game("stalkershots", cfg)) return 1;
    run.force_jaeger = true;
    start_game("krieger");
    P().hp = P().maxhp = 1000000;

    SheetShots pictures{tmp, {}};
    auto shot = [&](const std::string& name) {
        clear_log();
        pictures(name);
    };
    // Only the stalker: the level's other creatures would crowd the pictures.
    auto alone = [] {
        begin_level_creatures(level_root());
        Monster* m = spawn_monster("jaeger", P().x, P().z);
        m->jstate = JState::hide;
        m->jt = 999.0;
        return m->net_id;
    };

    // Peeking: a corner the player can see, the player turned toward it.
    int id = alone();
    for (int tries = 0; tries < 200; ++tries) {
        std::optional<PeekSpot> ps = find_peek_spot(45.0, 200.0, PlayerRef::none);
        // For the picture, a corner it leans out of sideways, as seen from the player.
        if (ps) {
            const double vx = ps->base.x - P().x, vz = ps->base.z - P().z, len = std::sqrt(vx * vx + vz * vz);
            if (std::abs(vx * ps->dir.x + vz * ps->dir.z) / len > 0.45) ps.reset();
        }
        if (!ps) {
            // No corner in reach here: the player tries another floor tile.
            const int tx = ri(level.GW), tz = ri(level.GH);
            if (is_floor(tx, tz)) {
                P().x = (tx + 0.5) * TILE;
                P().z = (tz + 0.5) * TILE;
            }
            continue;
        }
        Monster& m = *find_monster(id);
        p1.yaw = yaw_to(ps->base.x + ps->dir.x * 0.6, ps->base.z + ps->dir.z * 0.6);
        p1.pitch = 0.0;
        m.peek_base = {ps->base.x, ps->base.z};
        m.peek_dir = {ps->dir.x, ps->dir.z};
        m.peek_amt = 0.0;
        jaeger_appear_fx(m, ps->base.x, ps->base.z);
        m.jstate = JState::peek;
        m.jt = 6.0;
        break;
    }
    step(0.5);
    shot("peek_0.5");
    step(0.3);
    shot("peek_0.8");

    // Staring: far down a line of sight, motionless, watched.
    id = alone();
    step(0.3);
    for (int tries = 0; tries < 400; ++tries) {
        std::optional<Pos> p = find_stare_spot(PlayerRef::none);
        if (!p || dist2(p->x, p->z, P().x, P().z) > 200.0) {
            const int tx = ri(level.GW), tz = ri(level.GH);
            if (is_floor(tx, tz)) {
                P().x = (tx + 0.5) * TILE;
                P().z = (tz + 0.5) * TILE;
                p1.yaw = ri(4) * 90.0;
            }
            continue;
        }
        Monster& m = *find_monster(id);
        p1.yaw = yaw_to(p->x, p->z);
        jaeger_appear_fx(m, p->x, p->z);
        m.jstate = JState::stare;
        m.jt = 6.0;
        m.stare_seen = false;
        m.unseen_t = 0.0;
        break;
    }
    step(0.1);
    shot("stare_0.1");
    step(1.4);
    shot("stare_1.5");

    // The eyes in the dark where it stared, at their brightest.
    if (Monster* m = find_monster(id)) {
        const double ex = m->x, ez = m->z;
        jaeger_vanish(*m);
        m->jt = 999.0;
        step(0.3);
        spawn_dark_eyes(ex, ez);
        step(1.2);
        shot("eyes_1.2");
    }

    // The jump scare: it is in the face before the scream has begun.
    id = alone();
    step(0.6);
    level.scare_armed = true;
    level.scare_used = false;
    do_jumpscare(*find_monster(id), false);
    step(1.0 / 60.0);
    shot("scare_0.02");
    step(0.13);
    shot("scare_0.15");
    step(0.15);
    shot("scare_0.3");

    const bool written = write_sheet(pictures.paths, cfg.width, cfg.height, 2, out);
    std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!written) {
        std::fprintf(stderr, "stalkershots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
