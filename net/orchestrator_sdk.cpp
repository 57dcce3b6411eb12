/*
 * Callers of ready() and shutdown() only push a name under mu_ and wake cv_; run() pops one name
 * at a time and posts it through call() with the lock released. What is still owed and when the
 * next beat is due are locals of run(), so they need no lock. The constructor starts the thread
 * and the destructor joins it.
 */
#include "net/orchestrator_sdk.h"
#include "net/loopback_post.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace mv {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::optional<int> sdk_port(const char* text) {
    if (!text || !*text) return std::nullopt;
    int port = 0;
    for (const char* c = text; *c; ++c) {
        // A sixth character fails here, so port stays at or below 99999 and cannot overflow;
        // "70000" passes the loop and fails the range check.
        if (*c < '0' || *c > '9' || c - text >= 5) return std::nullopt;
        port = port * 10 + (*c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

OrchestratorSdk::OrchestratorSdk(SdkOptions opt) : opt_(std::move(opt)) {
    if (!opt_.say)
        opt_.say = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    thread_ = std::thread([this] { run(); });
}

OrchestratorSdk::~OrchestratorSdk() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        // Set before the join, so a post in flight can end early instead of holding the destructor
        // until its timeout.
        cut_.store(true);
    }
    cv_.notify_all();
    thread_.join();
}

void OrchestratorSdk::ready() {
    std::lock_guard lock(mu_);
    if (shutdown_asked_) return;
    asked_.push_back("ready");
    cv_.notify_all();
}

void OrchestratorSdk::shutdown() {
    std::lock_guard lock(mu_);
    if (shutdown_asked_) return;
    shutdown_asked_ = true;
    asked_.push_back("shutdown");
    cv_.notify_all();
}

bool OrchestratorSdk::call(const std::string& what) {
    LoopbackPost post;
    post.port = opt_.port;
    post.path = "/" + what;
    post.body = "{}";
    post.content_type = "application/json";
    post.timeout_ms = opt_.timeout_ms;
    post.cut = &cut_;
    LoopbackAnswer got = post_to_loopback(post);
    // A call cut by the destructor fails without a line; other failures reach say, which runs on
    // the worker thread.
    if (cut_.load()) return false;
    if (!got.error.empty()) {
        opt_.say("SERVER: Orchestrator: " + what + " nicht angenommen (" + got.error + ")");
        return false;
    }
    if (got.status < 200 || got.status > 299) {
        opt_.say("SERVER: Orchestrator: " + what + " nicht angenommen (HTTP " + std::to_string(got.status) + ")");
        return false;
    }
    return true;
}

void OrchestratorSdk::run() {
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.health_every_s));
    bool beating = false, ready_owed = false, shutdown_owed = false;
    Clock::time_point next_beat{};
    for (;;) {
        std::string asked;
        {
            std::unique_lock lock(mu_);
            auto woken = [&] { return stop_ || !asked_.empty(); };
            // next_beat is a deadline only while something beats or is owed; otherwise the thread
            // sleeps until asked or stopped.
            if (beating || ready_owed || shutdown_owed) cv_.wait_until(lock, next_beat, woken);
            else cv_.wait(lock, woken);
            // Stopping wins over the queue: names still waiting are dropped.
            if (stop_) return;
            if (!asked_.empty()) {
                asked = asked_.front();
                asked_.pop_front();
            }
        }
        if (asked == "ready") {
            // A repeated ready keeps the running schedule.
            if (!beating && !shutdown_owed) next_beat = Clock::now() + every;
            beating = true;
            ready_owed = !call("ready");
        } else if (asked == "shutdown") {
            // A shutdown also cancels a ready still owed.
            beating = ready_owed = false;
            shutdown_owed = !call("shutdown");
            next_beat = Clock::now() + every;
        } else if (Clock::now() >= next_beat) {
            next_beat += every;
            // With beats every 5 s, one due at 10 but handled at 17 moves next_beat to 15, then to
            // 22.
            if (Clock::now() > next_beat) next_beat = Clock::now() + every;  // after a long stall, no burst
            if (shutdown_owed) shutdown_owed = !call("shutdown");
            if (ready_owed) ready_owed = !call("ready");
            if (beating) call("health");
        }
    }
}

}  // namespace mv
