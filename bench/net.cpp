// The transport on loopback: how many messages one connection carries per second in each
// direction, and how long one message takes from send() on one side to poll() on the other.
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "net/net_client.h"
#include "net/net_server.h"

namespace {

mv::Json state_message(int seq) {
    return {{"t", "d"},  {"seq", seq},      {"x", 12.5},          {"y", 0.0},
            {"z", 33.25}, {"rot", 90.0}, {"hp", 100}, {"alive", true}, {"w", "schwert"}};
}

// One server and one connected client. The rate limit is lifted: here the pipe is measured,
// not the game's pace.
struct Link {
    mv::NetServer server;
    mv::NetClient client;
    int cid = 0;

    Link() : server(options()) {
        server.start(0);
        client.connect("ws://127.0.0.1:" + std::to_string(server.port()));
        while (cid == 0) {
            for (auto& [id, msg] : server.poll())
                if (msg["t"] == "_connect") cid = id;
            std::this_thread::yield();
        }
    }
    static mv::NetServerOptions options() {
        mv::NetServerOptions opt;
        opt.host = "127.0.0.1";
        opt.msg_rate = 1000000;
        opt.max_queue = 1 << 20;
        return opt;
    }
    void await_server(std::size_t n) {
        for (std::size_t got = 0; got < n;) got += server.poll().size();
    }
    void await_client(std::size_t n) {
        for (std::size_t got = 0; got < n;) got += client.poll().size();
    }
};

constexpr int BATCH = 1000;

void BM_ClientToServerThroughput(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) link.client.send(state_message(i));
        link.await_server(BATCH);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ClientToServerThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerToClientThroughput(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) link.server.send(link.cid, state_message(i));
        link.await_client(BATCH);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ServerToClientThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

// One message at a time, the receiving side polling as fast as it can: the time per iteration
// is the added latency of the transport (send to poll), not of any frame loop.
void BM_ClientToServerLatency(benchmark::State& state) {
    Link link;
    int seq = 0;
    for (auto _ : state) {
        link.client.send(state_message(seq++));
        link.await_server(1);
    }
}
BENCHMARK(BM_ClientToServerLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ServerToClientLatency(benchmark::State& state) {
    Link link;
    int seq = 0;
    for (auto _ : state) {
        link.server.send(link.cid, state_message(seq++));
        link.await_client(1);
    }
}
BENCHMARK(BM_ServerToClientLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
