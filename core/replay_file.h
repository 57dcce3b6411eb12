#pragma once
// A recorded run: its seed, its seats' classes, the settings that change rules, and every play
// frame's time step, key presses and input records. Playing it through the same world step gives
// the same run, down to the digest of the world at its end.
//
// The file: "MVRP", a format version, the rules version and build that recorded it, the header
// values, then the frames compressed with zlib. Frames are stored as changes against the frame
// before, so a run of an hour stays a few hundred kilobytes. Everything is checked on load: a
// damaged, truncated or foreign file is refused with a reason, never half-read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/player.h"

namespace mv {

// Raised whenever a rule changes on purpose, so an old recording says it may play differently.
constexpr int RULES_VERSION = 1;
constexpr uint16_t REPLAY_FORMAT = 1;

// Look turns are stored in 1/256 degree and moves in 1/127: a recording applies its inputs in
// exactly the stored precision, so playback sees what the run saw.
void quantise_input(PlayerInput& in);

struct ReplayFrame {
    uint32_t ticks = 0;               // the frame's real time in 10 µs steps
    std::vector<std::string> keys;    // key events that reached the game this frame
    std::optional<PlayerInput> in[SEATS];  // a seat's input, for seats whose frame ran
};

struct Replay {
    int rules = RULES_VERSION;
    std::string build;                // the recording build, for the message
    uint64_t seed = 0;
    std::string classes[SEATS];       // "" for an empty seat
    bool tutorial = false;            // the run opened with the training room
    bool god = false;
    double jumpscare = 1.0;
    int levels = 10;                  // leaving this level ends the run as a victory (a bot's short run)
    std::vector<ReplayFrame> frames;
    std::optional<uint64_t> digest;   // the world's digest where the recording ended
};

// Frames as they are played, turned into the file's compact form one at a time, so a long run
// costs a few bytes a frame in memory rather than whole records.
class FrameEncoder {
public:
    void add(const ReplayFrame& f);
    const std::string& bytes() const { return out_; }
    uint64_t count() const { return count_; }

private:
    std::string out_;
    uint64_t count_ = 0;
    uint32_t ticks_ = 0;
    std::optional<PlayerInput> last_[SEATS];
};

// The file for a header (its `frames` are ignored) and the encoded frames.
std::string encode_replay(const Replay& header, const FrameEncoder& frames);
std::string encode_replay(const Replay& r);
// The recording, or why not (in `error`).
std::optional<Replay> decode_replay(const std::string& bytes, std::string& error);

}  // namespace mv
