/*
 * Copies the engine's controller poll into the one PAD record that input code reads.
 */
#include "coop/gamepad.h"

#include "engine/gamepad.h"

namespace mv {

Pad PAD;

void pad_init() { engine::gamepad_init(); }

void pad_update(double) {
    engine::PadState st = engine::gamepad_poll();
    // The reset below would wipe the previous R2 value, which read_pad needs to tell a fresh pull
    // or release from a held trigger.
    const float r2p = PAD.r2p;
    PAD = Pad{};
    PAD.r2p = st.connected ? r2p : -1.0f;
    PAD.pressed = std::move(st.pressed);
    if (!st.connected) return;
    PAD.ok = true;
    PAD.lx = st.lx;
    PAD.ly = st.ly;
    PAD.rx = st.rx;
    PAD.ry = st.ry;
    PAD.l2 = st.l2;
    PAD.r2 = st.r2;
    PAD.held = std::move(st.held);
}

}  // namespace mv
