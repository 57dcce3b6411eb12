#include "net/online.h"

#include "net/dedicated.h"

namespace mv {

// Online play arrives with its own feature.
bool online_active() { return false; }
bool online_is_guest() { return false; }
void update_online(double) {}
// The server's game logic arrives with its own feature; until then it keeps the transport's
// queue drained so nothing piles up.
void update_server(double) {
    if (dedicated.server) dedicated.server->poll();
}
void online_return_to_lobby(bool) {}
void online_level_started() {}
void online_close() {}
void queue_door_request(int) {}
void queue_lever_request(int) {}
void queue_chest_request(int) {}

}  // namespace mv
