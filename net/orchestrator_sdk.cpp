#include "net/orchestrator_sdk.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include <curl/curl.h>

namespace mv {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// A call still in flight when the server stops is cut off rather than waited for.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

std::optional<int> sdk_port(const char* text) {
    if (!text || !*text) return std::nullopt;
    int port = 0;
    for (const char* c = text; *c; ++c) {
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
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) {
        opt_.say("SERVER: Orchestrator: " + what + " nicht gesendet (libcurl)");
        return false;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(opt_.port) + "/" + what;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    // The SDK is on this host's loopback: a proxy from the environment has no business here.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, opt_.timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, opt_.timeout_ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cut_);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (cut_.load()) return false;
    if (rc != CURLE_OK) {
        opt_.say("SERVER: Orchestrator: " + what + " nicht angenommen (" + curl_easy_strerror(rc) + ")");
        return false;
    }
    if (status < 200 || status > 299) {
        opt_.say("SERVER: Orchestrator: " + what + " nicht angenommen (HTTP " + std::to_string(status) + ")");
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
            if (beating || ready_owed || shutdown_owed) cv_.wait_until(lock, next_beat, woken);
            else cv_.wait(lock, woken);
            if (stop_) return;
            if (!asked_.empty()) {
                asked = asked_.front();
                asked_.pop_front();
            }
        }
        if (asked == "ready") {
            if (!beating && !shutdown_owed) next_beat = Clock::now() + every;
            beating = true;
            ready_owed = !call("ready");
        } else if (asked == "shutdown") {
            beating = ready_owed = false;
            shutdown_owed = !call("shutdown");
            next_beat = Clock::now() + every;
        } else if (Clock::now() >= next_beat) {
            next_beat += every;
            if (Clock::now() > next_beat) next_beat = Clock::now() + every;  // after a long stall, no burst
            if (shutdown_owed) shutdown_owed = !call("shutdown");
            if (ready_owed) ready_owed = !call("ready");
            if (beating) call("health");
        }
    }
}

}  // namespace mv
