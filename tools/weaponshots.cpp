// Every weapon in first person, at rest and mid-swing (the bow drawn), and the shield raised,
// on one sheet: to check that each sits where a player expects it.
// Usage: weaponshots OUT.png   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/tables.h"
#include "app/title.h"
#include "combat/attacks.h"
#include "core/log.h"
#include "core/player.h"
#include "engine/app.h"
#include "engine/raster.h"
#include "items/models.h"
#include "items/weapons.h"
#include "ui/hud.h"

using namespace mv;

namespace {

// A picture's top-left quarter-size copy into the sheet at (ox, oy).
bool paste(const std::string& path, engine::Raster& sheet, int ox, int oy) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) return false;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const unsigned char* p = px + (static_cast<size_t>(y) * 2 * w + x * 2) * 4;
            sheet.set(ox + x, oy + y, {p[0], p[1], p[2], 255});
        }
    stbi_image_free(px);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: weaponshots OUT.png\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "morvath_weaponshots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 640;
    cfg.height = 400;
    cfg.vsync = false;
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "weaponshots: no window or GL context\n");
        return 1;
    }
    build_game_tables();
    engine::set_update_handler([](float dt) { update(dt); });
    build_player_rig();
    build_hud();
    build_message_log();
    build_screens();
    start_game("krieger");
    clear_log();
    set_hud_visible(false);

    std::vector<std::string> shots;
    auto shot = [&](const std::string& name) {
        std::string path = (tmp / (name + ".png")).string();
        if (engine::draw_and_save(path)) shots.push_back(path);
    };
    auto step = [](int frames) {
        for (int i = 0; i < frames; ++i) engine::app_step(1.0f / 60.0f);
    };
    for (const WeaponDef& d : WEAPONS) {
        P().weapons = {{d.key, 3}};
        P().wi = 0;
        P().mp = P().maxmp = 99;
        P().inv = {{"pfeil", 9}};
        build_weapon_vm();
        reset_attacks();
        attack.attack_t = 0;
        step(2);
        shot(d.key + "_rest");
        melee();
        step(d.bow ? 40 : 5);
        shot(d.key + (d.bow ? "_drawn" : "_swing"));
        fire_arrow();
        step(60);
    }
    P().shield = TierInst{3};
    build_shield_vm();
    start_block();
    step(30);
    shot("shield_raised");

    const int cw = cfg.width / 2, ch = cfg.height / 2, cols = 4;
    const int rows = (static_cast<int>(shots.size()) + cols - 1) / cols;
    engine::Raster sheet(cw * cols, ch * rows, {20, 16, 12, 255});
    for (size_t i = 0; i < shots.size(); ++i) paste(shots[i], sheet, static_cast<int>(i % cols) * cw, static_cast<int>(i / cols) * ch);
    std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!engine::write_png(sheet, out)) {
        std::fprintf(stderr, "weaponshots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
