#pragma once
// The dedicated game servers a match is played on: a `morvath --server` process the lobby starts
// for the match, on loopback with a fresh secret, one of a fixed list of running servers, or one
// the orchestrator's allocator hands out (lobby/allocator.h).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby/allocator.h"

namespace mv {

struct GameServerConfig {
    std::string command;             // a shell command line; empty: `morvath --server` beside the lobby
    std::vector<std::string> fixed;  // ws:// addresses of servers that are always running
    std::string secret;              // the fixed and allocated servers' shared secret
    AllocatorConfig allocator;       // set: every match asks the allocator
    std::string home;                // MORVATH_HOME of the processes the lobby starts
    int max_processes = 32;          // started servers alive at once, those shutting down included
};

struct GameServer {
    int fixed = -1;          // index into the fixed list, or -1
    pid_t pid = -1;          // the started process, until it has been reaped
    int out_fd = -1;         // its standard output and error
    std::string out_buf;     // an incomplete line
    std::string url;         // set once the server takes connections
    std::string secret;
    std::int64_t since = 0;  // when it was started, then when it was asked to stop (ms)
    bool exited = false;
    std::shared_ptr<Allocation> allocation;  // asked of the allocator, until it answers
    bool allocated = false;                  // the allocator handed this server out
    bool none_free = false;                  // the allocator had none to give
};

// A fixed server whose index is not in `busy`, else an allocation when the allocator is set,
// else a new process. False with the reason in `err` when no server can be had.
bool acquire_game_server(const GameServerConfig& cfg, const std::vector<int>& busy, std::int64_t now_ms,
                         GameServer& out, std::string& err);

// Reads what the process printed, handing over each complete line, takes the port from its start
// line and notices its exit; takes an allocator's answer, handing over a refusal's reason as a
// line. True when anything was read or changed.
bool watch_game_server(GameServer& gs, const std::function<void(const std::string&)>& line);

// SIGTERM (or SIGKILL with `hard`) to the process group of a started server.
void signal_game_server(GameServer& gs, bool hard);
// True once the process has been reaped (or there never was one); closes its output.
bool reap_game_server(GameServer& gs);

// The port in the dedicated server's start line, "… headless auf Port {port} …".
std::optional<int> start_line_port(const std::string& line);

// The executable `name` in the folder of the running program.
std::string sibling_executable(const std::string& name);

}  // namespace mv
