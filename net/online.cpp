#include "net/online.h"

namespace mv {

// Online play arrives with its own feature.
bool online_active() { return false; }
bool online_is_guest() { return false; }
void update_online(double) {}
void update_server(double) {}
void online_return_to_lobby(bool) {}
void online_level_started() {}

}  // namespace mv
