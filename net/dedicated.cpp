/*
 * Brings up the dedicated server in two steps that share the global `dedicated`: first the
 * listening transport, then the optional link to an orchestrator. The second step ends by
 * reporting readiness, so it belongs after a successful first one. Both flush what they print at
 * once.
 */
#include "net/dedicated.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "net/room.h"

namespace mv {

Dedicated dedicated;

int start_dedicated_transport(const std::string& base_dir) {
    DedicatedServerSetup setup = dedicated_server_setup((std::filesystem::path(base_dir) / "server_secret").string());
    for (const std::string& l : setup.lines) std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    if (!setup.ok) return -1;
    dedicated.fps = setup.env.fps;
    // Frame rate and movement limits are in place before the server listens, so the first client
    // already meets them.
    room_configure({setup.env.move_max_speed, setup.env.move_grace, setup.env.move_hard_limit});
    dedicated.server = std::make_unique<NetServer>(setup.options);
    if (!dedicated.server->start(setup.port)) {
        std::printf("SERVER: %s\n", dedicated.server->status().c_str());
        std::fflush(stdout);
        return -1;
    }
    return dedicated.server->port();
}

void start_orchestrator_sdk() {
    const char* text = std::getenv(SDK_PORT_ENV);
    if (!text) return;
    std::optional<int> port = sdk_port(text);
    if (!port) {
        std::printf("SERVER: %s ist keine Portnummer \u2014 ohne Orchestrator weiter.\n", SDK_PORT_ENV);
        std::fflush(stdout);
        return;
    }
    SdkOptions opt;
    opt.port = *port;
    dedicated.sdk = std::make_unique<OrchestratorSdk>(opt);
    std::printf("SERVER: Orchestrator-SDK auf 127.0.0.1:%d; nach der Runde endet dieser Server.\n", *port);
    std::fflush(stdout);
    // One room per process: once its players are done the orchestrator brings a fresh server,
    // so nobody meets a world another pair left behind.
    room_hooks.done = [] {
        if (dedicated.sdk) dedicated.sdk->shutdown();
    };
    // Comes last, once the hook is set, so that no round can end before the way to shut down
    // exists.
    dedicated.sdk->ready();
}

}  // namespace mv
