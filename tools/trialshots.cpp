// The champions' moves and a trial shrine, on one sheet: the Steinwächter leaning back into its
// stomp and the ring it sends out, the Seuchenhexe's puddle at the player's feet and her blink
// away, the Flammen-Berserker's charge and the fire it leaves, then a shrine new, in its first
// wave and passed with its rewards.
// Usage: trialshots OUT.png [KEEP_DIR]   (needs a display or SDL_VIDEODRIVER=offscreen); the
// single pictures stay in KEEP_DIR when one is named.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/players.h"
#include "app/run_flow.h"
#include "core/boxes.h"
#include "core/furniture.h"
#include "core/grid.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/trial.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"
#include "tools/tool_sheet.h"

using namespace mv;

namespace {

double heading_to(double fx, double fz, double tx, double tz) { return glm::degrees(std::atan2(tx - fx, tz - fz)); }

// The heading from (x, z) with the longest free line, and that line's length (at most 24).
std::pair<double, double> longest_view(double x, double z) {
    double best = 0, yaw_best = 0;
    for (double yaw = 0; yaw < 360; yaw += 15) {
        const double sx = std::sin(glm::radians(yaw)), sz = std::cos(glm::radians(yaw));
        double len = 0;
        while (len < 24 && has_los(x, z, x + sx * (len + 1), z + sz * (len + 1)) && !collides(x + sx * (len + 1), z + sz * (len + 1), 0.9))
            len += 1;
        if (len > best) best = len, yaw_best = yaw;
    }
    return {yaw_best, best};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: trialshots OUT.png [KEEP_DIR]\n");
        return 2;
    }
    const std::string out = out_path(argv[1]);
    if (out.empty()) {
        std::fprintf(stderr, "trialshots: cannot use %s\n", argv[1]);
        return 2;
    }
    const bool keep = argc == 3;
    const std::filesystem::path tmp =
        keep ? std::filesystem::absolute(argv[2]) : std::filesystem::temp_directory_path() / "morvath_trialshots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 800;
    cfg.height = 500;
    cfg.vsync = false;
    if (!start_tool_game("trialshots", cfg)) return 1;
    start_game("krieger");
    // A level with a shrine; the champions fight at its entrance first.
    for (int tries = 0; tries < 12 && furniture.shrines.empty(); ++tries) {
        run.force_shrine = true;
        run.depth = 2 + tries % 3;
        run.seed += static_cast<uint64_t>(tries);
        start_level();
    }
    clear_log();
    set_hud_visible(false);

    SheetShots shot{tmp, {}};
    auto until = [&](auto done, double max_s) {
        for (double t = 0; t < max_s && !done(); t += 1.0 / 60.0) engine::app_step(1.0f / 60.0f);
    };
    P().hp = P().maxhp = 1000000;
    const double x = P().x, z = P().z;
    const auto [yaw, best] = longest_view(x, z);
    p1.yaw = yaw;
    const double fx = std::sin(glm::radians(yaw)), fz = std::cos(glm::radians(yaw));
    auto ahead = [&](double along, double side) { return Pos{x + fx * along + fz * side, z + fz * along - fx * side}; };
    auto champion = [&](const char* key, Pos at) -> int {
        begin_level_creatures(level_root());
        P().x = x;
        P().z = z;
        p1.yaw = yaw;
        Monster* m = spawn_monster(key, at.x, at.z);
        if (!m) return -1;
        m->aggro = true;
        m->champ_t = 0;
        m->face = heading_to(at.x, at.z, x, z);
        return m->net_id;
    };

    // The stomp seen from the side, so the lean shows; then the ring rolling at the player.
    p1.pitch = 2.0;
    int id = champion("steinwaechter", ahead(std::min(best, 4.6), 0.0));
    until([&] { const Monster* m = find_monster(id); return !m || m->stampf_t > 0; }, 1.0);
    step(0.2);
    if (Monster* m = find_monster(id)) engine::set_rot(m->model, {engine::rot(m->model).x, static_cast<float>(yaw + 90.0), 0.0f});
    shot("stampf_windup");
    until([] { return !shots.schockwellen.empty(); }, 1.0);
    step(0.3);
    shot("stampf_ring");

    // The witch close by drops her poison at the player's feet, then is gone to a far tile.
    p1.pitch = 30.0;
    id = champion("seuchenhexe", ahead(2.4, 0.4));
    if (Monster* m = find_monster(id)) m->tp_t = 0.6;
    step(0.35);
    shot("hexe_gift");
    until([&] { const Monster* m = find_monster(id); return !m || m->tp_t > 3.0; }, 2.0);
    if (const Monster* m = find_monster(id)) {
        p1.yaw = heading_to(P().x, P().z, m->x, m->z);
        p1.pitch = 6.0;
    }
    step(0.1);
    shot("hexe_blink");

    // The charge from the far end of the line, and the trail it leaves.
    p1.pitch = 14.0;
    id = champion("flammenberserker", ahead(std::min(best, 11.0), 0.0));
    until([&] { const Monster* m = find_monster(id); return !m || m->ansturm_t > 0; }, 1.0);
    step(0.25);
    shot("ansturm");
    step(0.25);
    // The trail seen from beside it, while the charge runs on past the player's old place.
    Pos side = ahead(1.0, 4.0), mid = ahead(std::min(best, 11.0) * 0.6, 0.0);
    if (!collides(side.x, side.z, 0.5)) P().x = side.x, P().z = side.z;
    p1.yaw = heading_to(P().x, P().z, mid.x, mid.z);
    p1.pitch = 22.0;
    step(0.05);
    shot("feuerspur");

    // The shrine: new, in its first wave, passed.
    begin_level_creatures(level_root());
    if (!furniture.shrines.empty()) {
        const Shrine& s = furniture.shrines[0];
        // Stand where the shrine is seen whole, a few units off along its room's longest line.
        const auto [syaw, slen] = longest_view(s.x, s.z);
        const double d = std::min(slen, 6.0);
        P().x = s.x + std::sin(glm::radians(syaw)) * d;
        P().z = s.z + std::cos(glm::radians(syaw)) * d;
        p1.yaw = heading_to(P().x, P().z, s.x, s.z);
        p1.pitch = 10.0;
        std::vector<int> others;  // the level's own creatures, out of the picture
        for (const auto& m : creatures.monsters) others.push_back(m->net_id);
        for (int oid : others) remove_monster(oid);
        step(0.2);
        shot("schrein");
        use_shrine(0);
        step(1.5);
        shot("welle");
        for (int mid : shrine_ev.mobs) remove_monster(mid);
        shrine_ev.wave = static_cast<int>(TRIAL_PHASEN.size());
        shrine_ev.pause = 0;
        step(0.5);
        shot("bestanden");
    }

    const bool written = write_sheet(shot.paths, cfg.width, cfg.height, 3, out);
    if (!keep) std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!written) {
        std::fprintf(stderr, "trialshots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s (%zu pictures)\n", out.c_str(), shot.paths.size());
    return 0;
}
