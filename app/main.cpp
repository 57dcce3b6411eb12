// Start-up: switches, version, data folder, engine, settings, tables and screens, then the
// frame loop under the crash guard.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/crash.h"
#include "app/data_folder.h"
#include "app/frame.h"
#include "app/players.h"
#include "app/smoke.h"
#include "app/tables.h"
#include "app/title.h"
#include "assets/sounds.h"
#include "base/random.h"
#include "coop/gamepad.h"
#include "core/buildinfo.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/settings.h"
#include "engine/app.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "net/dedicated.h"
#include "ui/hud.h"

namespace {

double server_fps() {
    const char* v = std::getenv("MORVATH_FPS");
    if (v && *v) {
        char* end = nullptr;
        double f = std::strtod(v, &end);
        if (*end == '\0' && f >= 1 && f <= 240) return f;
    }
    return 30.0;
}

// A test hook: with MORVATH_CRASH_TEST set, the first frame throws, so the crash guard can be
// exercised for real.
bool crash_test = false;

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--smoke") startup.SMOKE = true;
        if (a == "--server") startup.SERVER = true;
    }
    startup.HEADLESS = startup.SMOKE || startup.SERVER;
    // Every launch plays its own dungeon. (The smoke run seeds itself, to stay repeatable.)
    seed_from_entropy();
    crash_test = std::getenv("MORVATH_CRASH_TEST") != nullptr;

    enter_data_folder();
    install_crash_signals(startup.CRASH_LOG);

    engine::AppConfig cfg;
    cfg.headless = startup.HEADLESS;
    cfg.title = "Morvath";
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "Morvath: Fenster oder OpenGL-3.3-Kontext lassen sich nicht öffnen.\n");
        return 1;
    }
    engine::audio_init(startup.HEADLESS);

    if (!startup.SMOKE) load_settings();
    sound_mix.volume = SETTINGS.volume;
    sound_mix.wind = SETTINGS.wind;

    try {
        build_game_tables();
        build_player_rig();
        build_hud();
        build_message_log();
        build_screens();
        if (!startup.SMOKE) pad_init();
    } catch (const std::exception& e) {
        crash(e.what());
    }

    engine::set_update_handler([](float dt) {
        if (crash_test) throw std::runtime_error("absichtlicher Testabsturz (MORVATH_CRASH_TEST)");
        update(dt);
    });
    engine::set_input_handler([](const std::string& key) { input(key); });

    if (startup.SMOKE) {
        int rc = 1;
        try {
            rc = run_smoke();
        } catch (const std::exception& e) {
            crash(e.what());
        }
        engine::app_shutdown();
        return rc;
    }

    if (startup.SERVER) {
        int port = start_dedicated_transport(startup.BASE_DIR);
        if (port < 0) return 1;
        std::printf("MORVATH-SERVER (Build %d): headless auf Port %d \u2014 warte auf Spieler \u2026\n", BUILD, port);
        std::fflush(stdout);
        engine::set_headless_fps(server_fps());
    } else {
        show_title();
    }

    try {
        engine::app_run();
    } catch (const std::exception& e) {
        crash(e.what());
    } catch (...) {
        crash("unbekannter Fehler");
    }
    engine::app_shutdown();
    return 0;
}
