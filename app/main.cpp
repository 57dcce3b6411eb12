// Start-up: switches, version, data folder, engine, settings, tables and screens, then the
// frame loop under the crash guard.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/crash.h"
#include "app/data_folder.h"
#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/replay.h"
#include "app/smoke.h"
#include "app/tables.h"
#include "app/title.h"
#include "assets/sounds.h"
#include "assets/textures.h"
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
#include "ui/bestiary.h"
#include "ui/hud.h"

namespace {

// A test hook: with MORVATH_CRASH_TEST set, the first frame throws, so the crash guard can be
// exercised for real.
bool crash_test = false;

// SIGTERM, SIGINT and SIGHUP end the frame loop, and the program shuts down as when its window
// is closed. A second one while that shutdown hangs ends the process at once.
volatile sig_atomic_t quit_signals = 0;

extern "C" void on_quit_signal(int sig) {
    if (quit_signals) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    quit_signals = 1;
    engine::app_quit();  // a lock-free atomic store
}

void install_quit_signals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        // Ignored by whoever started us (nohup, a background job): stay ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

// Every way out after the engine started goes through here: threads that read process-wide
// records (the audio device, the server's network thread) must be stopped before main returns
// and those records are destroyed.
int shut_down(int rc) {
    mv::dedicated.sdk.reset();
    mv::dedicated.server.reset();
    engine::engine_shutdown();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    std::string replay_path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--smoke") startup.SMOKE = true;
        if (a == "--server") startup.SERVER = true;
        if (a == "--replay") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "Morvath: --replay braucht eine Aufzeichnung (Datei).\n");
                return 2;
            }
            replay_path = argv[++i];
        }
    }
    const bool replay = !replay_path.empty();
    // Relative to where it was started from, before the data folder becomes the working one.
    if (replay) replay_path = std::filesystem::absolute(replay_path).string();
    startup.HEADLESS = startup.SMOKE || startup.SERVER || replay;
    // Every launch plays its own dungeon. (The smoke run seeds itself, to stay repeatable.)
    seed_from_entropy();
    crash_test = std::getenv("MORVATH_CRASH_TEST") != nullptr;

    enter_data_folder();
    install_crash_signals(startup.CRASH_LOG);
    // Before the engine starts: SDL then leaves these signals to us.
    install_quit_signals();

    engine::AppConfig cfg;
    cfg.headless = startup.HEADLESS;
    cfg.title = "Morvath";
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "Morvath: Fenster oder OpenGL-3.3-Kontext lassen sich nicht öffnen.\n");
        std::string why = engine::app_init_error();
        if (!why.empty()) std::fprintf(stderr, "Morvath: %s\n", why.c_str());
        return shut_down(1);
    }
    // app_init starts with a fresh quit flag; a signal that came during start-up still counts.
    if (quit_signals) engine::app_quit();
    engine::audio_init(startup.HEADLESS);

    if (!startup.SMOKE && !replay) {
        load_settings();
        load_seen();
    }
    recording_keep_last(!startup.HEADLESS);
    // Only the game's own runs unlock bestiary pages: tools and tests that kill creatures leave
    // the player's book alone.
    if (!replay) run_hooks.seen = [](const std::string& key) { mark_seen(key); };

    // A window's first frame waits for nothing it does not show: the sounds (none can play before
    // the title is seen and clicked) and the controller are made in the frame after it.
    const bool after_first_frame = !startup.HEADLESS;
    try {
        if (after_first_frame) make_startup_textures();
        else build_game_tables();
        install_run_hooks();
        build_player_rig();
        build_hud();
        build_message_log();
        build_screens();
        if (!startup.SMOKE && !replay && !after_first_frame) pad_init();
    } catch (const std::exception& e) {
        crash(e.what());
    }

    engine::set_update_handler([after_first_frame, frames = 0](float dt) mutable {
        if (after_first_frame && frames < 2 && ++frames == 2) {
            init_sounds();
            pad_init();
        }
        if (crash_test) throw std::runtime_error("absichtlicher Testabsturz (MORVATH_CRASH_TEST)");
        update(dt);
    });
    engine::set_input_handler([](const std::string& key) { input(key); });
    engine::set_resize_handler([] { on_window_resized(); });

    if (replay) {
        int rc = 1;
        try {
            rc = play_replay(replay_path);
        } catch (const std::exception& e) {
            crash(e.what());
        }
        return shut_down(rc);
    }

    if (startup.SMOKE) {
        int rc = 1;
        try {
            rc = run_smoke();
        } catch (const std::exception& e) {
            crash(e.what());
        }
        return shut_down(rc);
    }

    if (startup.SERVER) {
        int port = start_dedicated_transport(startup.BASE_DIR);
        if (port < 0) return shut_down(1);
        std::printf("MORVATH-SERVER (Build %d): headless auf Port %d \u2014 warte auf Spieler \u2026\n", BUILD, port);
        std::fflush(stdout);
        engine::set_headless_fps(mv::dedicated.fps);
        install_room_hooks();
        start_orchestrator_sdk();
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
    return shut_down(0);
}
