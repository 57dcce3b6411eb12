// Creatures hunting the player, a fire and a poison puddle on the floor, and a shockwave ring
// growing toward the camera, on one sheet: creatures must close in on their own and face the
// player, a bat must hang head down and then dive, the fires must flicker and bubble, the ring must stay closed as it grows.
// Usage: huntshots OUT.png   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/players.h"
#include "app/run_flow.h"
#include "core/boxes.h"
#include "base/util.h"
#include "core/grid.h"
#include "core/player.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"
#include "tools/tool_sheet.h"

using namespace mv;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: huntshots OUT.png\n");
        return 2;
    }
    const std::string out = out_path(argv[1]);
    if (out.empty()) {
        std::fprintf(stderr, "huntshots: cannot use %s\n", argv[1]);
        return 2;
    }
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "morvath_huntshots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 640;
    cfg.height = 400;
    cfg.vsync = false;
    if (!start_tool_game("huntshots", cfg)) return 1;
    start_game("krieger");
    clear_log();
    set_hud_visible(false);

    SheetShots shot{tmp, {}};
    // The player, out of harm's way, looks along the longest free line out of the entrance.
    P().hp = P().maxhp = 1000000;
    const double x = P().x, z = P().z;
    double best = 0;
    for (double yaw = 0; yaw < 360; yaw += 45) {
        double len = 0;
        while (len < 24 && has_los(x, z, x + std::sin(glm::radians(yaw)) * (len + 1), z + std::cos(glm::radians(yaw)) * (len + 1)) &&
               !collides(x + std::sin(glm::radians(yaw)) * (len + 1), z + std::cos(glm::radians(yaw)) * (len + 1), 0.7))
            len += 1;
        if (len > best) {
            best = len;
            p1.yaw = yaw;
        }
    }
    const double fx = std::sin(glm::radians(p1.yaw)), fz = std::cos(glm::radians(p1.yaw));
    auto ahead = [&](double along, double side) { return Pos{x + fx * along + fz * side, z + fz * along - fx * side}; };

    begin_level_creatures(level_root());
    const char* hunters[] = {"goblin", "skelett", "ratte", "spinne", "ghul"};
    for (int i = 0; i < 5; ++i) {
        Pos p = ahead(std::min(best, 14.0) - (i % 2) * 2.0, (i - 2) * 1.6);
        if (Monster* m = spawn_monster(hunters[i], p.x, p.z)) m->aggro = true;
    }
    step(0.1);
    shot("hunt_0.1");
    step(0.8);
    shot("hunt_0.9");
    step(1.2);
    shot("hunt_2.1");

    // Close up: a blow wound up, then landing.
    begin_level_creatures(level_root());
    Pos g = ahead(3.2, 0.0);
    if (Monster* m = spawn_monster("goblin", g.x, g.z)) {
        m->aggro = true;
        m->atk_t = 0;
        const int id = m->net_id;
        // Turned side-on for the picture only (the next frame turns it back), so the arm shows.
        auto side_on = [&] {
            if (Monster* g2 = find_monster(id)) engine::set_rot(g2->model, {engine::rot(g2->model).x, static_cast<float>(p1.yaw + 90.0), 0.0f});
        };
        for (int i = 0; i < 60 && find_monster(id) && find_monster(id)->wind_t <= 0.05; ++i) step(1.0 / 60.0);
        side_on();
        shot("windup");
        for (int i = 0; i < 30 && find_monster(id) && find_monster(id)->lunge_t <= 0.1; ++i) step(1.0 / 60.0);
        side_on();
        shot("blow");
    }

    begin_level_creatures(level_root());
    p1.pitch = 18.0;
    Pos f1 = ahead(4.0, 1.4), f2 = ahead(5.5, -2.2);
    spawn_ground_fire(f1.x, f1.z);
    spawn_ground_fire(f2.x, f2.z, 4.0, true);
    step(0.3);
    shot("fires_0.3");
    step(0.5);
    shot("fires_0.8");

    Pos w = ahead(std::min(best, 10.0), 0.0);
    spawn_schockwelle(w.x, w.z, 10);
    step(0.4);
    shot("ring_0.4");
    step(0.5);
    shot("ring_0.9");

    // A bat hanging under the ceiling as it wakes, then in a dive at the player.
    begin_level_creatures(level_root());
    p1.pitch = -22.0;
    Pos b = ahead(std::min(best, 7.0), 0.6);
    if (Monster* bat = spawn_monster("fledermaus", b.x, b.z)) {
        const int id = bat->net_id;
        step(1.0 / 60.0);
        shot("bat_roost");
        for (int i = 0; i < 900; ++i) {
            const Monster* m = find_monster(id);
            if (!m || (m->diving && dist2(m->x, m->z, x, z) < 12.0)) break;
            step(1.0 / 60.0);
        }
        // Look at it wherever the dive has brought it.
        if (const Monster* m = find_monster(id)) {
            const double d = std::max(0.5, std::hypot(m->x - x, m->z - z));
            p1.yaw = glm::degrees(std::atan2(m->x - x, m->z - z));
            p1.pitch = -glm::degrees(std::atan2(m->by - 2.0, d));
        }
        step(1.0 / 60.0);
        shot("bat_dive");
    }

    const bool written = write_sheet(shot.paths, cfg.width, cfg.height, 3, out);
    std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!written) {
        std::fprintf(stderr, "huntshots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
