#pragma once
// The dedicated server's transport: started once by --server, polled by its frame.
#include <memory>

#include "net/net_server.h"
#include "net/orchestrator_sdk.h"

namespace mv {

struct Dedicated {
    std::unique_ptr<NetServer> server;
    int fps = 30;  // server frames per second
    std::unique_ptr<OrchestratorSdk> sdk;  // only when an orchestrator runs this server
};
extern Dedicated dedicated;

// Reads the bind address, port, shared secret and the room's limits, starts listening and prints
// the lines that say where the secret lives. Returns the bound port, or -1 when the server could
// not start.
int start_dedicated_transport(const std::string& base_dir);

// With the orchestrator's SDK port in the environment: tells it the server is ready (call once
// the port is bound), keeps its health beat going, and asks it to shut the server down once the
// room is done with its players. Without the variable it does nothing.
void start_orchestrator_sdk();

}  // namespace mv
