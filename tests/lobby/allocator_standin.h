#pragma once
// A stand-in for the orchestrator's allocator service on 127.0.0.1: HTTPS that insists on a
// client certificate from its own authority, one connection at a time. It records each request
// and answers from a script (status and body); a stalled answer sends nothing until the caller
// hangs up. The certificates are made for the test run.
#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lobbytest {

// PEM files in `dir`: the authority, the stand-in's certificate for 127.0.0.1, a client
// certificate from the same authority, and a client certificate from an authority of its own.
struct AllocatorPki {
    std::string ca, server_cert, server_key, client_cert, client_key, stranger_cert, stranger_key, stranger_ca;
};
AllocatorPki make_allocator_pki(const std::filesystem::path& dir);

struct AllocatorRequest {
    std::string method, path, content_type, body, client;  // client: the certificate's common name
};

struct AllocatorAnswer {
    int status = 200;  // 0: stall; -1: held until release(), then 200
    std::string body;
};

class AllocatorStandIn {
public:
    explicit AllocatorStandIn(const AllocatorPki& pki);
    ~AllocatorStandIn();
    AllocatorStandIn(const AllocatorStandIn&) = delete;
    AllocatorStandIn& operator=(const AllocatorStandIn&) = delete;

    std::string url() const;
    void script(std::vector<AllocatorAnswer> answers);  // used in turn; then 500
    std::vector<AllocatorRequest> requests() const;
    void release();  // a held answer goes out
    int handshakes_refused() const { return refused_.load(); }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<int> refused_{0};
};

}  // namespace lobbytest
