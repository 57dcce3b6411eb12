#pragma once
// A clean world for creature tests: no run, no players, no creatures, an open 20 x 20 floor.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "assets/textures.h"
#include "base/random.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/targets.h"
#include "engine/scene.h"

class CreatureWorld : public ::testing::Test {
protected:
    void SetUp() override {
        engine::scene_reset();
        mv::reset_creatures();
        mv::run = mv::Run{};
        mv::players = mv::Players{};
        mv::damage_routes = mv::DamageRoutes{};
        mv::level = mv::Level{};
        mv::level.GW = mv::level.GH = 20;
        mv::level.grid.assign(400, 1);
        mv::seed(3);
        mv::make_startup_textures();
    }
    void TearDown() override {
        mv::reset_creatures();
        mv::players = mv::Players{};
        mv::damage_routes = mv::DamageRoutes{};
    }

    // A player in slot 0 or 1 at (x, z), looking along heading `yaw`.
    mv::Player& put_player(size_t slot, double x, double z, double yaw = 0.0) {
        mv::Seat& s = mv::players.seat[slot];
        s.P = mv::new_player("krieger");
        s.P->x = x;
        s.P->z = z;
        s.yaw = yaw;
        return *s.P;
    }
};
