#pragma once
// Bare WebSocket peers for the transport tests: they send exactly the frames they are told to
// (hostile ones included) and report exactly what arrives, close codes included. Every blocking
// call is bounded by a time-out so that a broken transport fails a test instead of hanging it.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mvtest {

struct RawRead {
    enum Kind { text, binary, closed, failed } kind = failed;
    std::string data;
    int close_code = 0;  // for `closed`
};

class RawWs {
public:
    RawWs();
    ~RawWs();
    RawWs(const RawWs&) = delete;
    RawWs& operator=(const RawWs&) = delete;

    // Client side: opens a connection to 127.0.0.1:port. On a refused handshake returns false
    // and, when given, stores the HTTP status of the refusal (0 if there was none).
    bool connect(int port, const std::vector<std::pair<std::string, std::string>>& headers = {},
                 int* http_status = nullptr);
    // Offer permessage-deflate in the next connect, as the game's own ends do.
    bool compress = false;
    bool send_text(const std::string& data);
    bool send_binary(const std::string& data);
    RawRead read(double timeout_s = 10.0);
    // Sends a close frame and waits for the peer's answer.
    bool close(int code = 1000);
    // Ends the TCP connection without any closing handshake.
    void drop();

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Accepts WebSocket connections on 127.0.0.1 (system-chosen port) one after another and runs
// `script` for each on the server's own thread.
class RawServer {
public:
    explicit RawServer(std::function<void(RawWs&)> script);
    ~RawServer();
    int port() const { return port_; }
    int sessions() const;  // opening handshakes completed so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A listening socket that never accepts: the kernel completes the TCP handshake, nothing ever
// answers the WebSocket one, so a client can only time out.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it (connections are refused at once).
int closed_port();

// A self-signed certificate for `name` (an IP address or a DNS name) and its key, both PEM.
struct TestCert {
    std::string cert_pem;
    std::string key_pem;
};
TestCert make_self_signed(const std::string& name);

// A wss:// server on 127.0.0.1 presenting `cert`; it echoes every text message back.
class TlsEchoServer {
public:
    explicit TlsEchoServer(const TestCert& cert);
    ~TlsEchoServer();
    int port() const { return port_; }
    int sessions() const;  // opening handshakes completed so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace mvtest
