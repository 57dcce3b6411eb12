#pragma once
// Every run is recorded as it is played: its seed, its seats' classes and each frame's time,
// keys and input records. The recording is written to replays/last.mvr in the data folder at each
// level's start and at the run's end (the one before kept as replays/prev.mvr), and beside the
// crash log when the game crashes. `morvath --replay FILE` plays one back headless.
#include <cstdint>
#include <string>
#include <vector>

#include "core/replay_file.h"

namespace mv {

// Whether runs are written to replays/ as they go: the game's own runs are, tools' and a
// playback's are not.
void recording_keep_last(bool on);
// A new recording for the run that starts now; `tutorial`: it opens with the training room.
void recording_start(uint64_t seed, const std::vector<std::string>& classes, bool tutorial);
// A seat taken during the run (the second player joining) and its class.
void recording_seat_class(int seat, const std::string& cls_key);
// A key event that reached the game during the run.
void recording_key(const std::string& key);
// The seat's input for this frame, brought to the stored precision in place.
void recording_input(int seat, PlayerInput& in);
// A run that ends as a victory on leaving this level (a bot's short run); 10 by default.
void recording_levels(int levels);
// Closes the frame: its real time in ticks.
void recording_frame_end(uint32_t ticks);
bool recording_active();
// The recording so far with the world's digest now; false when it could not be written.
bool recording_save(const std::string& path);
// replays/last.mvr, moving an existing one to replays/prev.mvr the first time in a run.
bool recording_save_last();
// Ends the recording (the run is over); nothing more is added.
void recording_stop();

// Plays a recording headless and prints its lines; the process's exit status.
int play_replay(const std::string& path);

}  // namespace mv
