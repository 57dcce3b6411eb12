#pragma once
// The dedicated server's transport kept in memory, for the room's fuzz target: the program's
// NetServer is linked from memory_server.cpp instead of the WebSocket one, so the room polls,
// sends and counts its clients exactly as it does in the program, with no socket or thread.
// Messages go in as the WebSocket transport hands them over (decoded, the transport's own
// notices included), and what the room sends is encoded as the transport encodes it.
#include <string_view>

#include "net/net_common.h"

namespace fuzz {

// The transport's "_connect" for `cid`, which counts as connected from then on.
void memory_connect(int cid);
// The transport's "_disconnect" for `cid`, which is no longer counted.
void memory_disconnect(int cid);
// A text frame from `cid` as the transport reads it; what it would drop is dropped here too.
void memory_receive(int cid, std::string_view text);
// Everything queued and every client forgotten.
void memory_reset();

}  // namespace fuzz
