#pragma once
// The game's systems as a picture-taking tool needs them: the data folder the game would use,
// a window, every table, the rig, HUD, log and screens, and the real frame loop.
#include <cstdio>

#include "app/data_folder.h"
#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/tables.h"
#include "app/title.h"
#include "core/game.h"
#include "core/log.h"
#include "engine/app.h"
#include "ui/hud.h"

// False (with a message naming the tool) when no window or GL context can be made.
inline bool start_tool_game(const char* tool, const engine::AppConfig& cfg) {
    // The generated sounds go where the game keeps them.
    mv::enter_data_folder();
    // Tools look at and play real levels; one that wants the tutorial starts it itself.
    mv::startup.NO_TUTORIAL = true;
    // Pictures and figures come out the same every time (this seed opens by torchlight).
    mv::startup.RUN_SEED = 3;
    if (!engine::app_init(cfg)) {
        std::fprintf(stderr, "%s: no window or GL context\n", tool);
        return false;
    }
    mv::build_game_tables();
    mv::install_run_hooks();
    engine::set_update_handler([](float dt) { mv::update(dt); });
    engine::set_resize_handler([] { mv::on_window_resized(); });
    mv::build_player_rig();
    mv::build_hud();
    mv::build_message_log();
    mv::build_screens();
    return true;
}
