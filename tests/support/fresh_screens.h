#pragma once
// The overlay, the tweens, the title's screens and the game and run records as a program start
// leaves them, for tests that drive whole runs through the screens.
#include "app/title.h"
#include "core/game.h"
#include "core/run.h"
#include "engine/overlay.h"
#include "engine/tween.h"

inline void fresh_screens() {
    engine::ui_reset();
    engine::tweens_reset();
    mv::screens = mv::Screens{};
    mv::build_screens();
    mv::game = mv::Game{};
    mv::run = mv::Run{};
}
