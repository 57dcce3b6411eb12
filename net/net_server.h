#pragma once
// A WebSocket server on a network thread of its own. Each connection gets a client id (1, 2, 3 …
// for the life of the process, never reused); the game thread drains (id, message) pairs, among
// them the transport's own "_connect" and "_disconnect" notices, and sends without waiting.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/net_common.h"

namespace mv {

struct NetServerOptions {
    std::string host = DEFAULT_BIND;
    int msg_rate = DEFAULT_MSG_RATE;  // messages accepted per client per one-second window
    int max_clients = 64;             // admitted connections (past the opening request and its checks)
    int max_per_address = 0;          // admitted connections per address (address_key); 0: no limit
    // Connections still in their opening (request, secret check, handshake) have places of their
    // own, so that silent sockets never take an admitted client's place. When these are full the
    // oldest opening connection of the address holding the most gives way to the newcomer; one
    // address never holds more than `opening_per_address` of them (its oldest gives way too).
    int max_opening = 16;
    int opening_per_address = 4;
    std::chrono::milliseconds opening_timeout{10000};
    // Set behind an in-process front end (TLS): its loopback connections count as the client's.
    std::shared_ptr<ForwardedPeers> forwarded;
    // Called on the network thread whenever something was queued for poll(), so that the thread
    // draining it can sleep until then.
    std::function<void()> on_input;
    // Called on the network thread for each accepted message before it is queued; returning
    // true takes the message (it is not queued then). Lets a relay pass traffic on without
    // waiting for the thread that drains poll().
    std::function<bool(int cid, const Json& msg)> intercept;
    // Messages waiting for one slow client; beyond this the client is disconnected, since a
    // peer that far behind will never catch up with the world anyway.
    std::size_t max_queue = 1024;
    // The same in bytes: a count alone lets a thousand large messages (chat histories, relayed
    // level data) pile up for one peer that stopped reading. A single message larger than this
    // still goes out when nothing else waits.
    std::size_t max_queue_bytes = 4 * CLIENT_MAX_MSG_BYTES;
    // When set, a connection must present `secret` in the SECRET_HEADER request header of its
    // opening handshake or it is refused before it gets a client id. Starting with the
    // requirement but an empty secret fails rather than serving everyone.
    bool require_secret = false;
    std::string secret;
};

struct NetServerCore;

class NetServer {
public:
    explicit NetServer(NetServerOptions opt = {});
    // Stops serving and waits for the network thread (which never blocks for long).
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Binds and listens on the calling thread, then starts serving on the network thread. Port 0
    // lets the system choose (read it back with port()). False, with status() "error: …", when
    // the socket cannot be bound or the server was started already.
    bool start(int port);

    // Received messages and notices. "_connect" carries `addr`, the peer's address key.
    std::vector<std::pair<int, Json>> poll();
    // Silently does nothing for an unknown or vanished client, or before start.
    void send(int cid, const Json& msg);
    void broadcast(const Json& msg);
    // Ends the client's connection (close code 1008); its "_disconnect" follows as usual.
    void close(int cid);
    std::vector<int> clients() const;

    std::string status() const;  // "idle", "running" or "error: …"
    int port() const;            // the bound port, 0 before start

private:
    std::unique_ptr<NetServerCore> core_;
};

// Everything the dedicated server needs before it can start its transport: the environment
// settings and the shared secret (MORVATH_SERVER_SECRET, or a fresh one written to
// `secret_file`). `lines` are to be printed as they are; the secret itself is never among them.
// When `ok` is false the server must not start (the secret could not be written).
struct DedicatedServerSetup {
    ServerEnv env;  // the room's settings (frame rate, movement limits) besides the transport's
    NetServerOptions options;
    int port = DEFAULT_PORT;
    std::vector<std::string> lines;
    bool ok = false;
};
DedicatedServerSetup dedicated_server_setup(const std::string& secret_file, const EnvLookup& get);
DedicatedServerSetup dedicated_server_setup(const std::string& secret_file);

}  // namespace mv
