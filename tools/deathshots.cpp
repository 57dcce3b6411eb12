// One creature of every body plan killed in front of the camera, seen 0.1 s, 0.5 s and 2 s after
// the blow, one row each on a sheet: parts must fly from the blow, land on the floor, and the
// head must end up as an item.
// Usage: deathshots OUT.png   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/players.h"
#include "app/run_flow.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/grid.h"
#include "core/player.h"
#include "creatures/monsters.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"
#include "tools/tool_sheet.h"

using namespace mv;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: deathshots OUT.png\n");
        return 2;
    }
    const std::string out = out_path(argv[1]);
    if (out.empty()) {
        std::fprintf(stderr, "deathshots: cannot use %s\n", argv[1]);
        return 2;
    }
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "morvath_deathshots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 640;
    cfg.height = 400;
    cfg.vsync = false;
    if (!start_tool_game("deathshots", cfg)) return 1;
    start_game("krieger");
    clear_log();
    set_hud_visible(false);

    SheetShots shot{tmp, {}};
    begin_level_creatures(level_root());
    // The player looks along a free line out of the entrance room.
    const double x = P().x, z = P().z;
    for (double yaw : {0.0, 90.0, 180.0, 270.0}) {
        double fx = x + std::sin(glm::radians(yaw)) * 5.0, fz = z + std::cos(glm::radians(yaw)) * 5.0;
        if (has_los(x, z, fx, fz) && !collides(fx, fz, 0.7)) {
            p1.yaw = yaw;
            break;
        }
    }
    for (const char* key : {"skelett", "ratte", "spinne", "fledermaus", "schleim", "mimik", "jaeger"}) {
        Monster* m = spawn_monster(key, x + std::sin(glm::radians(p1.yaw)) * 3.0, z + std::cos(glm::radians(p1.yaw)) * 3.0);
        if (!m) continue;
        step(0.1);
        // The stalker hides until it shows itself, and a hidden stalker takes no blows.
        if (m->t->jaeger) {
            m->jstate = JState::stalk;
            engine::set_enabled(m->model, true);
        }
        apply_damage(*m, m->hp);
        // The sheet is about the body flying apart: the blow's number would cover it.
        for (Floater& f : gore.floaters) engine::destroy(f.e);
        gore.floaters.clear();
        step(0.1);
        shot(std::string(key) + "_0.1");
        step(0.4);
        shot(std::string(key) + "_0.5");
        step(1.5);
        shot(std::string(key) + "_2");
        step(2.0);  // let the head land before the next
    }
    const bool written = write_sheet(shot.paths, cfg.width, cfg.height, 3, out);
    std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!written) {
        std::fprintf(stderr, "deathshots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
