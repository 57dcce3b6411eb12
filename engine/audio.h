#pragma once
// A small mixer: one voice per sound, replay restarts it, gains above 1 amplify and clip,
// 22 050 Hz mono sounds resampled to the device. Headless, or when no device opens, the null
// mixer loads sounds and plays nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

using Sound = int;  // -1 is no sound

bool audio_init(bool headless);  // true when a real device is open
// A mixer with no device: voices play and advance only through audio_mix calls (tests, offline
// rendering), so results never depend on a device thread's timing.
void audio_init_offline();
void audio_shutdown();
bool audio_device_open();

Sound sound_load_wav(const std::string& path);  // -1 when missing or unreadable
Sound sound_from_wav(const std::string& bytes);  // the same from a file's bytes
Sound sound_from_samples(std::vector<int16_t> samples, int rate);
size_t sound_length(Sound s);                  // in samples
void sound_play(Sound s, float gain, bool loop = false);
void sound_set_gain(Sound s, float gain);
void sound_stop(Sound s);
bool sound_playing(Sound s);

// Mixes `frames` mono frames at `rate` into out (for the device callback and for tests).
void audio_mix(float* out, int frames, int rate);

}  // namespace engine
