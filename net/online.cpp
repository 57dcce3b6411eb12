#include "net/online.h"

#include "core/level.h"
#include "core/run.h"
#include "dungeon/world.h"
#include "net/dedicated.h"
#include "net/session.h"

namespace mv {

bool online_active() { return online.active; }
bool online_is_guest() { return run.guest; }
void update_online(double dt) { online_play_update(dt); }
// The server's game logic arrives with its own feature; until then it keeps the transport's
// queue drained so nothing piles up.
void update_server(double dt) {
    if (dedicated.server) dedicated.server->poll();
    if (level.GW > 0) simulate_world(dt);
}
void online_return_to_lobby(bool survived) { online_end_run(!survived); }
void online_level_started() {}
void online_close() { online_shut(); }

}  // namespace mv
