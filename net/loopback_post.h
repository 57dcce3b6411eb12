#pragma once
// One HTTP POST to a service on this machine's loopback, for the dedicated server's calls to its
// orchestrator. Beast stays in this file's own translation unit.
#include <atomic>
#include <string>

namespace mv {

struct LoopbackPost {
    int port = 0;
    std::string path;          // "/ready"
    std::string body;
    std::string content_type;
    long timeout_ms = 3000;    // the whole call, connecting included
    const std::atomic<bool>* cut = nullptr;  // set: the call ends within a few milliseconds
};

struct LoopbackAnswer {
    int status = 0;      // the HTTP status; 0 when none came
    std::string error;   // "" when an answer came; "Timeout", "abgebrochen" or the socket's error
};

LoopbackAnswer post_to_loopback(const LoopbackPost& call);

}  // namespace mv
