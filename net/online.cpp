#include "net/online.h"

#include "core/run.h"
#include "net/guest_sync.h"
#include "net/room.h"
#include "net/session.h"

namespace mv {

bool online_active() { return online.active; }
bool online_is_guest() { return run.guest; }

// Pausing does not stop the exchange: the server's world goes on either way.
void update_online(double dt) {
    if (!online.active) return;
    if (run.guest && guest_frame_begin()) return;
    online_play_update(dt);
    if (online.active && run.guest) guest_frame_end(dt);
}

void update_server(double dt) { room_frame(dt); }
void online_return_to_lobby(bool survived) { online_end_run(!survived); }
void online_level_started() { guest_level_started(); }
void online_close() {
    guest_reset();
    online_shut();
}

}  // namespace mv
