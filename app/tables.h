#pragma once
namespace mv {

// Every table, texture, sound and catalogue the game builds once at start-up, in source order.
void build_game_tables();

}  // namespace mv
