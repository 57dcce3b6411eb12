#pragma once
// What a level is filled with: its creatures, floor items, the special room's contents, doors,
// gates with their levers, secret walls with their niche loot, chests, rat holes, props and the
// lairs' furnishing. Both ends of an online run populate a level from the same stream state and
// must end with the same lists in the same order, so every draw happens in one fixed order;
// reordering any of them is a protocol change.
namespace mv {

// Runs once per level, after generate_level and build_level. Empties every per-level list first.
void populate_level();
// Rat holes are dug down to this depth.
inline constexpr int RATHOLE_MAX_DEPTH = 7;
// Rat holes a player comes near release their rats (the host's world only).
void update_ratholes();
// Ambient talkers that have not noticed anyone mutter now and then.
void update_chatter(double dt);

}  // namespace mv
