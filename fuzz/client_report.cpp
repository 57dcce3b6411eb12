// Every message a player's client sends the dedicated server, through the room as the server
// program runs it: the transport's queue drained by the room's frame, the `s` state report with
// its positions, hits, pick-ups and uses applied to a live world, and `ready`, `kick`,
// `endroom` and `ping`. The transport is the in-memory one (memory_server.h).
//
// Each line of an input is one frame's message: its first character says whose connection sends
// it ('a' holds slot 0, 'b' slot 1, anything else waits in the queue; '-' followed by one of
// them is that connection dropping), the rest is the message's text. Once a run has ended the
// next input starts a new one with the same two players.
#include "app/run_flow.h"
#include "assets/textures.h"
#include "core/game.h"
#include "core/run.h"
#include "engine/tween.h"
#include "fuzz/fuzz.h"
#include "fuzz/memory_server.h"
#include "net/dedicated.h"
#include "net/room.h"
#include "tests/support/fresh_screens.h"

namespace {

constexpr double FRAME = 1.0 / 30.0;
constexpr int A = 1, B = 2, QUEUED = 3;
constexpr uint64_t ROOM_SEED = 4711;

void frame() {
    mv::room_frame(FRAME);
    engine::tweens_step(static_cast<float>(FRAME));
}

int cid_of(char c) { return c == 'a' ? A : c == 'b' ? B : QUEUED; }

// A fresh server with both slots held and a run begun, and a third player in the queue.
void start_room() {
    mv::dedicated.server.reset();
    fuzz::memory_reset();
    mv::srv_room = mv::SrvRoom{};
    mv::reset_run();
    mv::dedicated.server = std::make_unique<mv::NetServer>();
    mv::dedicated.server->start(0);
    for (int cid : {A, B, QUEUED}) fuzz::memory_connect(cid);
    fuzz::memory_receive(A, R"({"t":"ready","name":"Anna","cls":"krieger","b":1})");
    fuzz::memory_receive(B, R"({"t":"ready","name":"Bert","cls":"magier","b":1})");
    fuzz::memory_receive(QUEUED, R"({"t":"ready","name":"Cleo","cls":"schurke","b":1})");
    frame();
    fuzz::expect(mv::srv_room.started, "two ready players start a run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        mv::make_startup_textures();
        fresh_screens();
        mv::startup.SERVER = true;
        mv::startup.HEADLESS = true;
        mv::install_room_hooks();
        // The room draws each run's seed from the system's entropy; here every run is built from
        // one seed, so that an input the fuzzer keeps meets the same level when it is run again.
        mv::room_hooks.start_run = [](const std::string& cls, uint64_t) { mv::start_game(cls, ROOM_SEED, false); };
        mv::room_configure({});
        return true;
    }();
    (void)ready;
    if (!mv::srv_room.started || mv::srv_room.slots.size() != 2) start_room();
    const std::string text = fuzz::bytes(data, size);
    for (std::string_view line : fuzz::lines(text)) {
        if (line.empty()) continue;
        if (line[0] == '-') {
            if (line.size() > 1) fuzz::memory_disconnect(cid_of(line[1]));
        } else {
            fuzz::memory_receive(cid_of(line[0]), line.substr(1));
        }
        frame();
        if (!mv::srv_room.started) break;
    }
    return 0;
}
