#include "net/dedicated.h"

#include <cstdio>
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
    room_configure({setup.env.move_max_speed, setup.env.move_grace, setup.env.move_hard_limit});
    dedicated.server = std::make_unique<NetServer>(setup.options);
    if (!dedicated.server->start(setup.port)) {
        std::printf("SERVER: %s\n", dedicated.server->status().c_str());
        std::fflush(stdout);
        return -1;
    }
    return dedicated.server->port();
}

}  // namespace mv
