#include "net/online.h"

#include "core/run.h"
#include "net/dedicated.h"

namespace mv {

// Online play arrives with its own feature.
bool online_active() { return false; }
bool online_is_guest() { return run.guest; }
void update_online(double) {}
// The server's game logic arrives with its own feature; until then it keeps the transport's
// queue drained so nothing piles up.
void update_server(double) {
    if (dedicated.server) dedicated.server->poll();
}
void online_return_to_lobby(bool) {}
void online_level_started() {}
void online_close() {}

}  // namespace mv
