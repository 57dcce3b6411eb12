#pragma once
// Synthesised sound effects: tone and noise events rendered once into "snd/{name}.wav" in the
// working directory (the data folder), then loaded into the mixer and played by name.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "engine/audio.h"

namespace mv {

constexpr int SR = 22050;

enum class EventKind : uint8_t { tone, noise };
enum class Wave : uint8_t { none, sine, square, saw, tri };

struct SoundEvent {
    EventKind kind;
    double f0, f1;  // Hz; the pitch sweeps exponentially from f0 to f1
    double d;       // seconds
    Wave wave;
    double vol;     // peak amplitude
    double at;      // delay from the start of the sound, seconds
};

struct SoundDef {
    std::string name;
    std::vector<SoundEvent> events;
};

// Table order is the order of rendering at start-up (noise draws from the random stream).
extern const std::vector<SoundDef> SOUND_DEFS;
const SoundDef* find_sound_def(std::string_view name);

// The ducking state playback reads besides the settings' volume and wind switch, which it reads
// from SETTINGS on every call so that a change in the menu is heard at once: the stalker's
// scream pushes other sounds down.
struct SoundMix {
    double cur_duck = 1.0;     // 0.15 .. 1.0
    double quiet_until = 0.0;  // wall clock
};
extern SoundMix sound_mix;

// What start-up loaded: one mixer sound per name (absent when loading failed), and the wind.
struct SoundBank {
    std::map<std::string, engine::Sound> AUD;
    engine::Sound wind_audio = -1;
};
extern SoundBank sound_bank;

// Rendering, exposed for tests and tools.
std::vector<int16_t> _synth_events(const std::vector<SoundEvent>& events);
std::vector<int16_t> _synth_wind_samples();
std::string wav_bytes(const std::vector<int16_t>& samples, int rate = SR);
std::string sound_path(std::string_view name);  // "snd/{name}.wav"

// A whole RIFF WAVE file: a format chunk, then a data chunk, and no chunk running past the end
// (as a file cut off by a crash would). Says nothing of whether the sound is the generated one.
bool wav_whole(std::string_view bytes);

// Write the file unless a whole one is there (a player's edit is kept); true when the file is
// there afterwards.
bool synth(const std::string& name, const std::vector<SoundEvent>& events);
bool synth_wind();

// Start-up: the "snd" folder, then every effect in table order and the wind loop, each made
// where its file is missing or damaged, and loaded.
void init_sounds();

// Plays a sound by name at vol × master volume (ducked unless a scream). Unknown names and
// sounds that failed to load are ignored; volume 0 plays nothing.
void sfx(std::string_view name, double vol = 1.0);

// Once per frame: ease the ducking factor toward its target by the elapsed time.
void update_duck(double wall_now, double dt);
// Starts the wind loop at the start of a run.
void start_wind();
// Once per frame while playing or paused: follow the master volume, ducking and the setting.
void update_wind_volume();

}  // namespace mv
