// The server's state messages as an online guest applies them, through the guest's own frame:
// the frame's start (which takes a level change the server announced), every message the
// session hands over during a run, the frame's end, and the state message the guest sends back.
// Each line of an input is one message's text as the client's transport decodes it.
//
// The guest plays a run from a fixed seed at depth 1; once a message ended that run (its player
// fell, the world left play), the next input starts it again.
#include "app/online_wiring.h"
#include "app/run_flow.h"
#include "assets/textures.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "engine/tween.h"
#include "fuzz/fuzz.h"
#include "net/guest_sync.h"
#include "net/net_common.h"
#include "tests/support/fresh_screens.h"

namespace {

constexpr double FRAME = 1.0 / 30.0;

void start_guest() {
    mv::run.online = true;
    mv::run.guest = true;
    mv::run.online_seed = 5;
    mv::guest_reset();
    mv::start_game("krieger", 5, false);
}

bool guest_playing() { return mv::run_exists() && mv::in_state(mv::State::play) && mv::run.depth == 1 && mv::P().alive; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        mv::make_startup_textures();
        fresh_screens();
        mv::install_online_hooks();
        return true;
    }();
    (void)ready;
    if (!guest_playing()) start_guest();
    const std::string text = fuzz::bytes(data, size);
    for (std::string_view line : fuzz::lines(text)) {
        if (mv::guest_frame_begin()) continue;
        if (std::optional<mv::Json> msg = mv::decode_message(line)) mv::guest_receive(*msg);
        mv::guest_frame_end(FRAME);
        engine::tweens_step(static_cast<float>(FRAME));
        if (!mv::run_exists()) break;
        const std::string report = mv::encode_message({{"t", "s"}, {"d", mv::guest_report()}});
        fuzz::expect(!report.empty(), "the guest's state message can be encoded");
    }
    return 0;
}
