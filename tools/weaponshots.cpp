// Every weapon in first person, at rest and mid-swing (the bow drawn), and the shield raised,
// on one sheet: to check that each sits where a player expects it.
// Usage: weaponshots OUT.png   (needs a display or SDL_VIDEODRIVER=offscreen)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/players.h"
#include "app/run_flow.h"
#include "combat/attacks.h"
#include "core/player.h"
#include "items/models.h"
#include "items/weapons.h"
#include "tools/tool_args.h"
#include "tools/tool_game.h"
#include "tools/tool_sheet.h"

using namespace mv;

// Returns 2 for bad arguments, 1 when the game cannot start or the sheet cannot be written,
// otherwise 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: weaponshots OUT.png\n");
        return 2;
    }
    // Resolved before start_tool_game changes folder, or a relative path would end up in the data
    // folder.
    const std::string out = out_path(argv[1]);
    if (out.empty()) {
        std::fprintf(stderr, "weaponshots: cannot use %s\n", argv[1]);
        return 2;
    }
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "morvath_weaponshots";
    std::filesystem::create_directories(tmp);
    engine::AppConfig cfg;
    cfg.width = 640;
    cfg.height = 400;
    cfg.vsync = false;
    if (!start_tool_game("weaponshots", cfg)) return 1;
    start_game("krieger");
    clear_log();
    set_hud_visible(false);

    // Only saved pictures are listed, so a failed one leaves no gap and later ones move up a cell.
    std::vector<std::string> shots;
    auto shot = [&](const std::string& name) {
        std::string path = (tmp / (name + ".png")).string();
        if (engine::draw_and_save(path)) shots.push_back(path);
    };
    // Counts frames, unlike the step in tool_sheet.h that it hides, which takes seconds.
    auto step = [](int frames) {
        for (int i = 0; i < frames; ++i) engine::app_step(1.0f / 60.0f);
    };
    for (const WeaponDef& d : WEAPONS) {
        P().weapons = {{d.key, 3}};
        P().wi = 0;
        P().mp = P().maxmp = 99;
        P().inv = {{"pfeil", 9}};
        build_weapon_vm();
        // A fresh state keeps the previous weapon's attack out of this one's rest picture.
        p1.attack = AttackState{};
        step(2);
        shot(d.key + "_rest");
        melee(p1);
        // At 1/60 s a frame, the bow gets about 0.67 s to draw, while other weapons are caught
        // about 0.08 s into the swing.
        step(d.bow ? 40 : 5);
        shot(d.key + (d.bow ? "_drawn" : "_swing"));
        fire_arrow(p1);
        step(60);
    }
    P().shield = TierInst{3};
    build_shield_vm();
    start_block(p1);
    step(30);
    shot("shield_raised");

    // Four columns put two weapons' pairs on a row; five weapons and the shield make 11 pictures,
    // so (11 + 3) / 4 = 3 rows.
    const bool written = write_sheet(shots, cfg.width, cfg.height, 4, out);
    // Must follow write_sheet, which reads the pictures back from this folder.
    std::filesystem::remove_all(tmp);
    engine::app_shutdown();
    if (!written) {
        std::fprintf(stderr, "weaponshots: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
