#pragma once
// The dedicated server's transport: started once by --server, polled by its frame.
#include <memory>

#include "net/net_server.h"

namespace mv {

struct Dedicated {
    std::unique_ptr<NetServer> server;
    int fps = 30;  // server frames per second
};
extern Dedicated dedicated;

// Reads the bind address, port, shared secret and the room's limits, starts listening and prints
// the lines that say where the secret lives. Returns the bound port, or -1 when the server could
// not start.
int start_dedicated_transport(const std::string& base_dir);

}  // namespace mv
