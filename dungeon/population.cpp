#include "dungeon/population.h"

#include "assets/art.h"
#include "assets/sounds.h"
#include "base/random.h"
#include "core/furniture.h"
#include "core/log.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/targets.h"

namespace mv {

// Population arrives with its own feature.
void populate_level() {}
void update_chatter(double) {}

void update_ratholes() {
    if (run.guest) return;
    for (RatHole& h : furniture.ratholes) {
        if (h.used || min_player_dist2(h.x, h.z) >= 30.0) continue;
        h.used = true;
        engine::set_texture(h.e, art_tex("rattenloch_leer"));
        int n = 1 + ri(3);
        for (int i = 0; i < n; ++i) {
            double x = h.x + rr(-0.5, 0.5);
            double z = h.z + rr(-0.5, 0.5);
            if (Monster* r = spawn_monster("ratte", x, z)) {
                r->aggro = true;
                r->squash_t = 0.15;
            }
        }
        msg("Ratten quellen aus dem Loch in der Wand!", "orange");
        sfx("alert", 0.6);
    }
}

}  // namespace mv
