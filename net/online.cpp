#include "net/online.h"

#include "core/run.h"
#include "net/room.h"
#include "net/session.h"

namespace mv {

bool online_active() { return online.active; }
bool online_is_guest() { return run.guest; }
void update_online(double dt) { online_play_update(dt); }
void update_server(double dt) { room_frame(dt); }
void online_return_to_lobby(bool survived) { online_end_run(!survived); }
void online_level_started() {}
void online_close() { online_shut(); }

}  // namespace mv
