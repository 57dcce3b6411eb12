/*
 * Two halves meet in one global store: the fuzz functions append decoded messages to a queue, and
 * the NetServer methods drain it and check what goes out. The store outlives any server object, so
 * a fresh run needs memory_reset as well as a new server. A client must be connected before its
 * messages count. Nothing locks, so calls belong on one thread.
 */
#include "fuzz/memory_server.h"

#include <algorithm>
#include <deque>

#include "fuzz/fuzz.h"
#include "net/net_server.h"

namespace mv {

struct NetServerCore {
    NetServerOptions opt;
    bool started = false;
};

}  // namespace mv

namespace {

struct Memory {
    std::deque<std::pair<int, mv::Json>> in;
    std::vector<int> clients;
};
Memory memory;

// The message goes nowhere: encoding it is the whole check, and a client already gone skips even
// that.
void deliver(int cid, const mv::Json& msg) {
    if (std::find(memory.clients.begin(), memory.clients.end(), cid) == memory.clients.end()) return;
    fuzz::expect(!mv::encode_message(msg).empty(), "everything the server sends can be encoded");
}

}  // namespace

namespace fuzz {

void memory_connect(int cid) {
    if (std::find(memory.clients.begin(), memory.clients.end(), cid) != memory.clients.end()) return;
    memory.clients.push_back(cid);
    memory.in.emplace_back(cid, mv::Json{{"t", "_connect"}, {"addr", "10.0.0." + std::to_string(cid)}});
}

// Messages the client sent earlier stay queued ahead of the notice; a repeated disconnect queues
// nothing.
void memory_disconnect(int cid) {
    auto it = std::find(memory.clients.begin(), memory.clients.end(), cid);
    if (it == memory.clients.end()) return;
    memory.clients.erase(it);
    memory.in.emplace_back(cid, mv::Json{{"t", "_disconnect"}});
}

void memory_receive(int cid, std::string_view text) {
    if (std::find(memory.clients.begin(), memory.clients.end(), cid) == memory.clients.end()) return;
    if (text.size() > mv::MAX_MSG_BYTES) return;
    std::optional<mv::Json> msg = mv::decode_message(text);
    if (!msg) return;
    // Only the transport itself says who came and went.
    const auto t = msg->find("t");
    if (t != msg->end() && t->is_string() && (*t == "_connect" || *t == "_disconnect")) return;
    memory.in.emplace_back(cid, std::move(*msg));
}

void memory_reset() { memory = Memory{}; }

}  // namespace fuzz

namespace mv {

NetServer::NetServer(NetServerOptions opt) : core_(std::make_unique<NetServerCore>()) { core_->opt = std::move(opt); }
NetServer::~NetServer() = default;

bool NetServer::start(int) {
    if (core_->started) return false;
    core_->started = true;
    return true;
}

// Emptying the queue after the move hands each message over once, in arrival order.
std::vector<std::pair<int, Json>> NetServer::poll() {
    std::vector<std::pair<int, Json>> got(std::make_move_iterator(memory.in.begin()), std::make_move_iterator(memory.in.end()));
    memory.in.clear();
    return got;
}

void NetServer::send(int cid, const Json& msg) { deliver(cid, msg); }

void NetServer::broadcast(const Json& msg) {
    for (int cid : memory.clients) deliver(cid, msg);
}

// Takes the same path as a dropped connection, so a later poll returns its "_disconnect".
void NetServer::close(int cid) { fuzz::memory_disconnect(cid); }

std::vector<int> NetServer::clients() const { return memory.clients; }
std::string NetServer::status() const { return core_->started ? "running" : "idle"; }
int NetServer::port() const { return core_->started ? 1 : 0; }

}  // namespace mv
