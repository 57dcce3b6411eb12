// The environment and arguments the dedicated server and the lobby are started with. Each line
// of the input is a variable (NAME=value) or, without "=", an argument of the lobby.
#include <cmath>
#include <map>

#include "fuzz/fuzz.h"
#include "lobby/config.h"
#include "net/net_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    for (std::string_view line : fuzz::lines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) args.emplace_back(line);
        else env[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    const mv::EnvLookup get = [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };

    const mv::ServerEnv s = mv::read_server_env(get);
    fuzz::expect(s.port >= 0 && s.port <= 65535, "the server's port is a port");
    fuzz::expect(s.msg_rate > 0 && s.fps > 0, "the server's rates are positive");
    for (double v : {s.move_max_speed, s.move_grace, s.move_hard_limit})
        fuzz::expect(std::isfinite(v) && v >= 0, "the movement limits are finite and not negative");

    const mv::LobbyConfigResult lobby = mv::read_lobby_config(args, get);
    if (lobby.errors.empty() && !lobby.help)
        fuzz::expect(lobby.cfg.port >= 0 && lobby.cfg.port <= 65535, "the lobby's port is a port");
    return 0;
}
