/*
 * Owns the furniture lists and derives from them, and from the level's secret walls, the set of
 * tiles that block walking and sight.
 */
#include "core/furniture.h"

#include "core/level.h"

namespace mv {

Furniture furniture;

void reset_furniture() { furniture = Furniture{}; }

void door_blocked_refresh() {
    level.blocked_tiles.clear();
    for (const std::vector<Door>* list : {&furniture.doors, &furniture.gates})
        for (const Door& d : *list)
            if (!d.open && !d.destroyed) level.blocked_tiles.insert({d.tx, d.tz});
    for (const SecretWall& s : level.secrets) level.blocked_tiles.insert({s.tx, s.tz});
}

bool hit_secret_wall(size_t i, int dmg) {
    if (i >= level.secrets.size()) return false;
    SecretWall& s = level.secrets[i];
    s.hp -= dmg;
    if (s.hp > 0) return false;
    engine::destroy(s.e);
    // Erasing moves later walls down one index, so indices held across a breaking blow go stale.
    // The refresh then frees the wall's tile.
    level.secrets.erase(level.secrets.begin() + static_cast<std::ptrdiff_t>(i));
    door_blocked_refresh();
    return true;
}

}  // namespace mv
