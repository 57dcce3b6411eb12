#pragma once
// Game servers from the orchestrator's allocator: for each match the lobby asks the allocator's
// REST endpoint, over mutual TLS, for a ready server of one fleet, and relays the pair to the
// address and port it answers with. The orchestrator starts, heals and scales those servers;
// each ends itself once its room is done with its pair.
//
// An allocation runs on a thread of its own, so a slow allocator never holds up the service;
// the service looks at it on its next rounds.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_common.h"

namespace mv {

struct AllocatorConfig {
    std::string url;        // https://host[:port] of the allocator service; empty: not used
    std::string ca;         // the allocator's certificate authority (PEM file)
    std::string cert, key;  // the lobby's client certificate and key (PEM files)
    std::string fleet;
    std::string ns = "default";  // the fleet's namespace
    long timeout_ms = 10000;     // per allocation, connecting included
    bool on() const { return !url.empty(); }
};

// Reads the MORVATH_ALLOCATOR_* variables into `cfg`; every fault adds a line to `errors`.
void read_allocator_config(const EnvLookup& get, AllocatorConfig& cfg, std::vector<std::string>& errors);

// The request body for one allocation from `cfg`'s fleet.
std::string allocation_request(const AllocatorConfig& cfg);

// The game server's ws:// address from the allocator's answer, or an empty string with the
// reason in `err`.
std::string allocation_url(const std::string& body, std::string& err);

class Allocation {
public:
    explicit Allocation(const AllocatorConfig& cfg);
    ~Allocation();  // cuts off a request still in flight
    Allocation(const Allocation&) = delete;
    Allocation& operator=(const Allocation&) = delete;

    // False while the request runs; then true, with the server's address in `url` or the
    // reason in `err`.
    bool done(std::string& url, std::string& err);

    struct Outcome;

private:
    std::shared_ptr<Outcome> out_;
    std::thread thread_;
};

}  // namespace mv
