#pragma once
// The orchestrator's local SDK, for a dedicated server the orchestrator runs. It names the SDK's
// loopback port in AGONES_SDK_HTTP_PORT; the server says there that it takes players (`ready`),
// that it is alive (`health`, every few seconds) and that its room's session has ended
// (`shutdown`), after which the orchestrator replaces it with a fresh server. Without the
// variable none of this exists and the server runs as it always has.
//
// The calls go out from a thread of their own, in the order they were asked for, so a slow or
// stalled SDK never holds up a server frame. A `ready` or `shutdown` the SDK did not take is
// tried again at the next health beat; a missed health beat is only reported.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mv {

inline constexpr const char* SDK_PORT_ENV = "AGONES_SDK_HTTP_PORT";

// The SDK's port from the variable's text: 1 … 65535 in plain digits, else nothing.
std::optional<int> sdk_port(const char* text);

struct SdkOptions {
    int port = 0;
    double health_every_s = 5.0;
    long timeout_ms = 3000;                               // per call, connecting included
    std::function<void(const std::string&)> say;          // one line per failure; stdout when empty
};

class OrchestratorSdk {
public:
    explicit OrchestratorSdk(SdkOptions opt);
    ~OrchestratorSdk();  // ends a call in flight and the thread
    OrchestratorSdk(const OrchestratorSdk&) = delete;
    OrchestratorSdk& operator=(const OrchestratorSdk&) = delete;

    // Health beats start with the first `ready`; none follow a `shutdown`, and a second
    // `shutdown` asks nothing more.
    void ready();
    void shutdown();

private:
    void run();
    bool call(const std::string& what);

    SdkOptions opt_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> asked_;
    bool stop_ = false;
    std::atomic<bool> cut_{false};  // set with stop_; read by a call in flight
    bool shutdown_asked_ = false;
    std::thread thread_;
};

}  // namespace mv
