#pragma once
// A stand-in for the orchestrator's local SDK on 127.0.0.1: plain HTTP, one connection at a
// time. It records every request and answers each path from a script of answers (200 once the
// script is used up); a stalled answer sends nothing until the caller gives up.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mvtest {

struct SdkRequest {
    std::string method, path, content_type, body;
};

class SdkStandIn {
public:
    static constexpr int STALL = 0;  // an answer that never comes

    SdkStandIn();
    ~SdkStandIn();
    SdkStandIn(const SdkStandIn&) = delete;
    SdkStandIn& operator=(const SdkStandIn&) = delete;

    int port() const { return port_; }
    void script(const std::string& path, std::vector<int> statuses);
    std::vector<SdkRequest> requests() const;
    std::vector<std::string> paths() const;  // in the order they came
    int count(const std::string& path) const;

private:
    void serve();
    void answer(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> live_fd_{-1};
    mutable std::mutex mu_;
    std::map<std::string, std::deque<int>> script_;
    std::vector<SdkRequest> got_;
    std::thread thread_;
};

}  // namespace mvtest
