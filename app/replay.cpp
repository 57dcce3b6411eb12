/*
 * Records a run as a header plus a list of frames, and plays such a file back through the ordinary
 * game step. While recording, keys and seat inputs gather in one open frame until
 * recording_frame_end adds it to the encoder and starts an empty one. Playback puts its own
 * drivers in place of the devices and feeds each stored frame's keys, inputs and time to the game.
 * Both sides take a digest of the world, and comparing the two shows whether the run went the same
 * way.
 */
#include "app/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "app/run_watch.h"
#include "base/clock.h"
#include "base/files.h"
#include "core/buildinfo.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "dungeon/world.h"
#include "engine/app.h"

namespace mv {

namespace {

struct Recording {
    bool on = false;
    bool keep_last = false;  // the game keeps replays/last.mvr; tools and playback do not
    bool rotated = false;  // last.mvr of the run before has become prev.mvr
    Replay header;
    FrameEncoder frames;
    ReplayFrame frame;     // the frame being played
};
Recording rec;

std::string build_name() { return std::to_string(BUILD) + " (" + GITHASH + ")"; }

}  // namespace

void recording_keep_last(bool on) { rec.keep_last = on; }

void recording_start(uint64_t seed, const std::vector<std::string>& classes, bool tutorial) {
    // keep_last belongs to the program and not to the run, so it is carried over the reset. The
    // rotated mark is not, which lets the new run move the old file aside once.
    const bool keep = rec.keep_last;
    rec = Recording{};
    rec.keep_last = keep;
    rec.on = true;
    rec.header.build = build_name();
    rec.header.seed = seed;
    for (size_t i = 0; i < classes.size() && i < static_cast<size_t>(SEATS); ++i) rec.header.classes[i] = classes[i];
    rec.header.tutorial = tutorial;
    rec.header.god = startup.GOD;
    rec.header.jumpscare = SETTINGS.jumpscare;
}

void recording_seat_class(int seat, const std::string& cls_key) {
    if (rec.on && seat >= 0 && seat < SEATS) rec.header.classes[seat] = cls_key;
}

void recording_key(const std::string& key) {
    if (rec.on) rec.frame.keys.push_back(key);
}

void recording_input(int seat, PlayerInput& in) {
    // Stored precision is the precision the rules see, recording or not: a run must not play
    // differently for being written down.
    quantise_input(in);
    if (rec.on && seat >= 0 && seat < SEATS) rec.frame.in[seat] = in;
}

void recording_frame_end(uint32_t ticks) {
    if (!rec.on) return;
    rec.frame.ticks = ticks;
    rec.frames.add(rec.frame);
    // The open frame is replaced after it is added, or its keys and inputs would be repeated in
    // the next one.
    rec.frame = ReplayFrame{};
}

bool recording_active() { return rec.on; }

// recording_start replaces the whole header, so a value set before it is lost.
void recording_levels(int levels) { rec.header.levels = levels; }

void recording_stop() { rec.on = false; }

bool recording_save(const std::string& path) {
    // Refused only when nothing was recorded and recording is off. A stopped run with frames can
    // still be saved, and so can a running one before its first frame ends.
    if (rec.frames.count() == 0 && !rec.on) return false;
    // The digest goes into a copy, as it describes the world at this save and a later save takes
    // its own.
    Replay header = rec.header;
    header.digest = world_digest();
    std::string bytes = encode_replay(header, rec.frames);
    if (bytes.empty()) return false;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    return write_file_atomic(path, bytes);
}

bool recording_save_last() {
    if (!rec.keep_last) return false;
    // Only a run's first save moves the old file; later ones overwrite last.mvr, so prev.mvr keeps
    // the run before and not an earlier save of this one.
    if (!rec.rotated) {
        rec.rotated = true;
        std::error_code ec;
        if (std::filesystem::exists("replays/last.mvr", ec)) std::filesystem::rename("replays/last.mvr", "replays/prev.mvr", ec);
    }
    return recording_save("replays/last.mvr");
}

namespace {

const Replay* playing = nullptr;
size_t play_at = 0;

// The seat is a template argument because a driver is a plain function pointer and can carry no
// data. A frame without input for the seat gives an empty record, so nothing stays pressed from
// the frame before.
template <int SEAT>
void replay_driver(PlayerInput& in, double) {
    if (playing && play_at < playing->frames.size() && playing->frames[play_at].in[SEAT]) in = *playing->frames[play_at].in[SEAT];
    else in = PlayerInput{};
}

// The second player joined in the first frame that carries its input.
std::optional<std::string> replay_join() {
    if (playing && play_at < playing->frames.size() && playing->frames[play_at].in[1]) return playing->classes[1];
    return std::nullopt;
}

}  // namespace

// Returns 2 when the file cannot be read or decoded or its first class is unknown, 3 when the
// final digest differs from the stored one, and otherwise 0, also when no digest was stored.
// Another rules version only prints a warning.
int play_replay(const std::string& path) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 2;
    }
    std::string error;
    std::optional<Replay> r = decode_replay(*bytes, error);
    if (!r) {
        std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    if (std::none_of(CLASSES.begin(), CLASSES.end(), [&](const ClassDef& c) { return c.key == r->classes[0]; })) {
        std::fprintf(stderr, "replay: %s: the first seat's class is unknown\n", path.c_str());
        return 2;
    }
    if (r->rules != RULES_VERSION)
        std::fprintf(stderr, "replay: recorded by build %s with rules version %d; this build plays version %d, so the run may go differently\n",
                     r->build.c_str(), r->rules, RULES_VERSION);
    startup.GOD = r->god;
    SETTINGS.jumpscare = r->jumpscare;
    hold_wall();
    // Points into the local r, so it must be cleared before this function returns.
    playing = &*r;
    play_at = 0;
    set_input_driver(replay_driver<0>);
    set_p2_input_driver(replay_driver<1>);
    set_p2_join_driver(replay_join);
    start_game(r->classes[0], r->seed, r->tutorial);
    RunWatch watch;
    watch.levels = r->levels;
    watch.coop = !r->classes[1].empty();
    const char* result = "timeout";
    // The index is shared with the drivers, so a frame's keys, inputs and time all come from the
    // same record; it moves on only after the step.
    for (; play_at < r->frames.size(); ++play_at) {
        const ReplayFrame& f = r->frames[play_at];
        for (const std::string& k : f.keys) input(k);
        const float real = engine::ticks_to_seconds(f.ticks);
        State before = game.state;
        engine::app_step(real);
        skip_wall(real);
        if (const char* end = watch.after_frame(before, real)) {
            result = end;
            break;
        }
    }
    set_input_driver(nullptr);
    set_p2_input_driver(nullptr);
    set_p2_join_driver(nullptr);
    playing = nullptr;
    const uint64_t digest = world_digest();
    watch.print_last_level();
    watch.print_result(result, digest);
    if (r->digest && *r->digest != digest) {
        std::fprintf(stderr, "replay: the world ended differently than when it was recorded (digest %016" PRIx64 ")\n", *r->digest);
        return 3;
    }
    return 0;
}

}  // namespace mv
