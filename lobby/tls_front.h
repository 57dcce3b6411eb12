#pragma once
// wss:// for the lobby: a TLS listener on its own thread that hands each connection, decrypted,
// to the lobby's plain WebSocket server on loopback. The transport stays free of certificates.
#include <chrono>
#include <memory>
#include <string>

#include "net/net_common.h"

namespace mv {

class TlsFront {
public:
    // A connection whose client takes longer than `stall_limit` to take one piece of data is
    // dropped: while the front waits on such a client it does not notice the lobby closing.
    explicit TlsFront(std::chrono::milliseconds stall_limit = std::chrono::seconds(20));
    ~TlsFront();  // stops listening and drops every connection
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // Listens on bind:port (0: the system chooses) with a PEM certificate chain and key, and
    // passes each connection on to 127.0.0.1:inner_port. One address (address_key) holds at most
    // `max_per_address` connections (0: no limit). Each connection to the inner server is
    // entered in `peers` before it is made, so the inner server sees the client's address.
    // False with `err`.
    bool start(const std::string& bind, int port, int inner_port, const std::string& cert_file,
               const std::string& key_file, int max_conns, std::string& err, int max_per_address = 0,
               std::shared_ptr<ForwardedPeers> peers = nullptr);
    int port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mv
