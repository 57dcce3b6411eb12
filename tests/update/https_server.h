#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests, with a certificate authority made for
// the test run: it serves fixed bodies by path, and on request stalls mid-body or sends without
// end. Every connection is ended when the server goes, so no test can hang on it.
#include <map>
#include <memory>
#include <string>

namespace mvtest {

// A certificate authority and a server certificate for 127.0.0.1 issued by it, all PEM.
struct TestPki {
    std::string ca_pem;
    std::string cert_pem;
    std::string key_pem;
};
TestPki make_test_pki();

struct Route {
    enum Mode { body, stall, endless } mode = body;
    std::string data;
};

class HttpsServer {
public:
    explicit HttpsServer(const TestPki& pki);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string url() const;  // "https://127.0.0.1:PORT"
    void set(const std::string& path, Route r);
    void remove(const std::string& path);  // answers 404 from now on
    int hits(const std::string& path) const;  // requests for `path` so far
    int requests() const;                     // requests for any path so far

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mvtest
