#pragma once
// One WebSocket connection to the lobby service, run on a background thread of its own. The game
// thread only queues messages and drains received ones once per frame; it never waits on the
// network.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_common.h"

namespace mv {

struct NetClientState;

class NetClient {
public:
    NetClient();
    // Closes the connection and waits for the network thread to end: the closing handshake gets
    // a second, then the socket is cut. Only a name lookup still in progress can hold it longer.
    ~NetClient();
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // A header sent with every opening handshake (the game server's shared secret, for one).
    // Takes effect on the next connect.
    void set_header(const std::string& name, const std::string& value);
    // Called on the network thread after each received message and when the connection ends, so
    // that a service waiting for work can wake instead of polling. Takes effect on the next connect.
    void set_on_event(std::function<void()> fn);
    // Called on the network thread for each received message before it is queued; returning
    // true takes the message (poll() will not return it). Takes effect on the next connect.
    void set_on_message(std::function<bool(const Json&)> fn);

    // Tries the addresses in order: 2 s each for the opening handshake, 15 s for the last one.
    // No address means server_url_from_env(). Does nothing while this object's thread still runs.
    void connect();
    void connect(const std::string& url);
    void connect(const std::vector<std::string>& urls);

    // Queues one message; it goes out as soon as a connection is open. Never blocks.
    void send(const Json& msg);
    // Every message received since the last call, in arrival order.
    std::vector<Json> poll();
    // Asks the network thread to close; errors are ignored. A closed client is not reused.
    void close();

    bool is_live() const;     // "connecting" or "connected"
    std::string status() const;  // "idle", "connecting", "connected", "closed" or "error"
    std::string error() const;   // the last failure, empty when none
    std::string url() const;     // the address of the open connection
    // Bytes of the current connection as they crossed the wire (frames after compression), sent
    // and received; 0 where the system cannot tell.
    uint64_t wire_sent() const;
    uint64_t wire_received() const;

private:
    std::shared_ptr<NetClientState> st_;
    std::thread thread_;
};

}  // namespace mv
