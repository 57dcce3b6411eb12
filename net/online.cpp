#include "net/online.h"

#include "core/level.h"
#include "core/run.h"
#include "dungeon/world.h"
#include "net/room.h"

namespace mv {

// Online play arrives with its own feature.
bool online_active() { return false; }
bool online_is_guest() { return run.guest; }
void update_online(double) {}
void update_server(double dt) { room_frame(dt); }
void online_return_to_lobby(bool) {}
void online_level_started() {}
void online_close() {}

}  // namespace mv
