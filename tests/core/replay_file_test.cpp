/*
 * Encodes a made-up recording to bytes, decodes it again and compares the two, then feeds damaged
 * bytes to the decoder and expects a refusal with a reason. One sample recording serves both
 * purposes; its inputs are quantised before they are stored, which is what lets the comparison
 * demand exact equality instead of closeness.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/replay_file.h"

namespace mv {
namespace {

// Varies the frames on purpose: equal and changing tick lengths, frames with and without keys, and
// one or two seats.
Replay sample() {
    Replay r;
    r.build = "7 (abc)";
    r.seed = 123456789;
    r.classes[0] = "krieger";
    r.classes[1] = "magier";
    r.tutorial = true;
    r.jumpscare = 0.5;
    r.levels = 3;
    r.digest = 0xfeedfacecafebeefull;
    for (int i = 0; i < 300; ++i) {
        ReplayFrame f;
        f.ticks = i < 100 ? 1667 : 1700 + i % 3;
        if (i % 50 == 0) f.keys = {"escape", "left mouse down"};
        PlayerInput in;
        in.fwd = i % 7 == 0 ? 1.0 : 0.0;
        in.side = -0.5;
        in.look_yaw = 0.01 * i;
        in.look_pitch = -3.25;
        in.attack = i % 11 == 0;
        in.hotbar = i % 13 == 0 ? 2 : -1;
        // Without this step, values such as 0.01 * i could come back slightly different and the
        // exact comparisons would fail.
        quantise_input(in);
        f.in[0] = in;
        // The second seat is empty up to frame 120 and filled from 121 on, so the format has to
        // keep an absent input apart from a neutral one.
        if (i > 120) f.in[1] = in;
        r.frames.push_back(f);
    }
    return r;
}

void expect_same(const PlayerInput& a, const PlayerInput& b) {
    EXPECT_EQ(a.fwd, b.fwd);
    EXPECT_EQ(a.side, b.side);
    EXPECT_EQ(a.look_yaw, b.look_yaw);
    EXPECT_EQ(a.look_pitch, b.look_pitch);
    EXPECT_EQ(a.attack, b.attack);
    EXPECT_EQ(a.hotbar, b.hotbar);
}

TEST(ReplayFile, ARecordingComesBackFrameForFrame) {
    const Replay r = sample();
    std::string error;
    std::optional<Replay> back = decode_replay(encode_replay(r), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->seed, r.seed);
    EXPECT_EQ(back->classes[1], "magier");
    EXPECT_TRUE(back->tutorial);
    EXPECT_EQ(back->jumpscare, 0.5);
    EXPECT_EQ(back->levels, 3);
    EXPECT_EQ(back->digest, r.digest);
    // The sample never sets the rules version, yet the decoded replay must carry the current one.
    EXPECT_EQ(back->rules, RULES_VERSION);
    ASSERT_EQ(back->frames.size(), r.frames.size());
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const ReplayFrame &a = r.frames[i], &b = back->frames[i];
        EXPECT_EQ(a.ticks, b.ticks) << i;
        EXPECT_EQ(a.keys, b.keys) << i;
        for (int s = 0; s < SEATS; ++s) {
            // Stops the test on a mismatch, because the next line dereferences both sides.
            ASSERT_EQ(a.in[s].has_value(), b.in[s].has_value()) << i;
            if (a.in[s]) expect_same(*a.in[s], *b.in[s]);
        }
    }
}

// The stored precision is the played precision: quantising twice changes nothing.
TEST(ReplayFile, QuantisedInputsAreStoredExactly) {
    PlayerInput in;
    in.look_yaw = 1.0 / 3.0;
    in.fwd = 0.3;
    quantise_input(in);
    PlayerInput again = in;
    quantise_input(again);
    expect_same(in, again);
}

// Each case derives its bytes from one good encoding, changed in a single respect, so a refusal
// can be put down to that change.
TEST(ReplayFile, DamagedOrForeignFilesAreRefusedWithAReason) {
    const std::string good = encode_replay(sample());
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
    };
    // The lambdas hold the good encoding by reference and edit a copy, which leaves it intact for
    // the cases that follow.
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"foreign", [] { return std::string("PK\x03\x04 not ours at all"); }},
        {"header only", [&] { return good.substr(0, 12); }},
        {"truncated frames", [&] { return good.substr(0, good.size() - 9); }},
        {"trailing bytes", [&] { return good + "xx"; }},
        {"future format", [&] { std::string b = good; b[4] = 9; return b; }},
        {"flipped frame data", [&] { std::string b = good; b[b.size() - 12] ^= 0x5a; return b; }},
    };
    for (const Case& c : cases) {
        // Declared afresh for each case; otherwise a reason left from the case before could pass
        // for this one's.
        std::string error;
        EXPECT_FALSE(decode_replay(c.bytes(), error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
}  // namespace mv
