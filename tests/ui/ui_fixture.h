#pragma once
// A run in play on a small open floor, with the HUD, the log and the inventory screen made once
// for the whole test program and laid out for a 1280 x 800 window.
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "engine/overlay.h"
#include "engine/scene.h"
#include "items/ground.h"
#include "tests/support/ascii_grid.h"
#include "ui/hud.h"
#include "ui/inventory.h"
#include "ui/minimap.h"

class UiWorld : public ::testing::Test {
protected:
    void SetUp() override {
        if (!engine::ui_alive(mv::hud.stat_e)) {
            mv::make_startup_textures();
            mv::build_hud();
            mv::build_message_log();
        }
        engine::ui_set_aspect(1.6f);
        mv::run = mv::Run{};
        mv::reset_run();
        mv::ground = mv::Ground{};
        mv::minimap = mv::Minimap{};
        mv::game = mv::Game{};
        mv::game.state = mv::State::play;
        mv::make_grid({"##########", "#........#", "#........#", "#........#", "#........#", "#........#", "##########"});
        mv::p1.P = mv::new_player("krieger");
        mv::P().x = mv::P().z = 10.0;
        mv::seed(5);
        mv::apply_ui_layout(true);
        mv::set_hud_visible(true);
        mv::rebuild_hotbar();
    }
    void TearDown() override {
        mv::toggle_inv(false);
        mv::players.seat[1].P.reset();
        mv::clear_map_markers();
        mv::ground = mv::Ground{};
        mv::reset_run();
        engine::ui_set_aspect(1.6f);
        mv::apply_ui_layout(true);
    }
    static std::string last_log() { return mv::msglog.LOG.empty() ? "" : mv::msglog.LOG.back().first; }
};
