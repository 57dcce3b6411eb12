/*
 * Keeps decoded sounds as mono floats and mixes the playing ones into a single output stream. A
 * sound's handle is its index into two parallel tables, one of samples and one of voices. The
 * play, gain and stop calls only edit a voice under the shared lock; audio_mix later reads the
 * voices, resamples them and moves them forward. In device mode SDL's thread drives audio_mix
 * through device_callback, while in offline mode the caller does. Shutdown resets the voices but
 * keeps the sounds, so handles still work after another init.
 */
#include "engine/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace engine {

namespace {

struct SoundData {
    std::vector<float> samples;  // mono, -1..1
    int rate = 22050;
};

// One voice per sound: replaying a sound restarts its voice instead of layering a second copy.
struct Voice {
    bool active = false;
    bool loop = false;
    double pos = 0.0;  // in source samples
    float gain = 1.0f;
};

// Null refuses to start voices, Device advances them from SDL's callback, and Offline leaves that
// to direct audio_mix calls.
enum class Mode { Null, Device, Offline };

struct Mixer {
    std::mutex lock;  // guards sounds and voices against the device callback
    // Sounds are appended and never removed, which keeps every handed-out index good. voices must
    // stay the same length.
    std::vector<SoundData> sounds;
    std::vector<Voice> voices;
    Mode mode = Mode::Null;
    SDL_AudioDeviceID device = 0;
    int device_rate = 0;
    int device_channels = 0;
    std::vector<float> scratch;  // mono mix of one callback, allocated once at open
};

Mixer g_mix;

// Turns the byte count into frames and copies each mono sample to every channel: 8192 bytes in
// stereo are 8192 / 4 / 2 = 1024 frames. The device fields and scratch are read without the lock,
// which relies on open_device filling them before playback starts and audio_shutdown clearing them
// only after the device is closed. Taking the lock here would deadlock, since audio_mix takes it
// itself.
void device_callback(void*, Uint8* stream, int len) {
    auto* out = reinterpret_cast<float*>(stream);
    int channels = g_mix.device_channels;
    int frames = len / static_cast<int>(sizeof(float)) / channels;
    int chunk_max = static_cast<int>(g_mix.scratch.size());
    while (frames > 0) {
        int chunk = std::min(frames, chunk_max);
        audio_mix(g_mix.scratch.data(), chunk, g_mix.device_rate);
        for (int i = 0; i < chunk; ++i) {
            for (int c = 0; c < channels; ++c) *out++ = g_mix.scratch[static_cast<size_t>(i)];
        }
        frames -= chunk;
    }
}

bool open_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;  // SDL converts if the device wants another sample format
    want.channels = 2;
    want.samples = 1024;
    want.callback = device_callback;
    // Only the rate and channel count may differ from the request, so the callback can count on
    // float samples and must use the values in have for the rest.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev == 0 || have.channels < 1 || have.freq <= 0) {
        if (dev != 0) SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(g_mix.lock);
        g_mix.device = dev;
        g_mix.device_rate = have.freq;
        g_mix.device_channels = have.channels;
        // The floor of 256 keeps the callback's chunk size above zero; with an empty scratch its
        // loop would never finish.
        g_mix.scratch.assign(std::max<size_t>(have.samples, 256), 0.0f);
        g_mix.mode = Mode::Device;
    }
    // SDL opens devices paused. Starting only now means the first callback already finds the rate,
    // channels and scratch in place.
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

// Builds the value byte by byte, so it works at unaligned offsets and on a host of either byte
// order.
uint32_t le32(const unsigned char* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// RIFF PCM, 8 or 16 bit, any channel count (mixed down to mono). Empty on anything else.
bool parse_wav(const std::string& bytes, SoundData& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
    int channels = 0, bits = 0, rate = 0;
    bool have_fmt = false;
    size_t pos = 12;
    while (pos + 8 <= n) {
        const unsigned char* chunk = b + pos;
        size_t size = le32(chunk + 4);
        size_t body = pos + 8;
        // Cannot underflow, because the loop condition guarantees that body is at most n.
        size_t avail = n - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return false;
            int format = le16(b + body);
            channels = le16(b + body + 2);
            rate = static_cast<int>(le32(b + body + 4));
            bits = le16(b + body + 14);
            if (format != 1 || channels < 1 || rate <= 0 || (bits != 8 && bits != 16)) return false;
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples cannot be decoded without the format, so a data chunk that comes before
            // it rejects the file.
            if (!have_fmt) return false;
            size = std::min(size, avail);  // a truncated file still plays what it has
            size_t bytes_per_frame = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
            // A trailing partial frame is dropped: 10 bytes of 16-bit stereo give 10 / 4 = 2
            // frames. Zero frames still count as success and yield an empty sound.
            size_t frames = size / bytes_per_frame;
            out.rate = rate;
            out.samples.resize(frames);
            const unsigned char* p = b + body;
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    if (bits == 16) {
                        sum += static_cast<int16_t>(le16(p)) / 32768.0f;
                        p += 2;
                    } else {
                        // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 255
                        // becomes about 0.992.
                        sum += (static_cast<int>(*p) - 128) / 128.0f;
                        p += 1;
                    }
                }
                // Averaging rather than summing keeps the mono sample within -1..1.
                out.samples[f] = sum / static_cast<float>(channels);
            }
            return true;
        }
        pos = body + size + (size & 1u);  // chunks are padded to even sizes
    }
    return false;
}

// Grows both tables under one lock, so the mixing thread never sees a sound without its voice or a
// vector in the middle of reallocating.
Sound add_sound(SoundData data) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    g_mix.sounds.push_back(std::move(data));
    g_mix.voices.emplace_back();
    return static_cast<Sound>(g_mix.sounds.size() - 1);
}

// The caller must hold the lock, as this reads the table's size. It also turns away -1, the
// failed-load handle.
bool valid(Sound s) { return s >= 0 && static_cast<size_t>(s) < g_mix.sounds.size(); }

}  // namespace

bool audio_init(bool headless) {
    audio_shutdown();
    if (headless) return false;
    return open_device();  // any failure leaves the null mixer, silently
}

void audio_init_offline() {
    // Must run before the guard below: audio_shutdown takes the same non-recursive mutex.
    audio_shutdown();
    std::lock_guard<std::mutex> guard(g_mix.lock);
    g_mix.mode = Mode::Offline;
}

// Can be called repeatedly or with nothing open; a device id of 0 skips the SDL calls.
void audio_shutdown() {
    SDL_AudioDeviceID dev;
    {
        std::lock_guard<std::mutex> guard(g_mix.lock);
        dev = g_mix.device;
    }
    // Closing waits for a running callback, so it must happen outside the lock the callback takes.
    if (dev != 0) {
        SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard<std::mutex> guard(g_mix.lock);
    g_mix.device = 0;
    g_mix.device_rate = 0;
    g_mix.device_channels = 0;
    g_mix.scratch.clear();
    g_mix.mode = Mode::Null;
    for (Voice& v : g_mix.voices) v = Voice{};
}

bool audio_device_open() {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    return g_mix.mode == Mode::Device;
}

Sound sound_load_wav(const std::string& path) {
    std::string bytes;
    try {
        std::ifstream f(path, std::ios::binary);
        if (!f) return -1;
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (f.bad()) return -1;
    } catch (...) {
        return -1;
    }
    return sound_from_wav(bytes);
}

Sound sound_from_wav(const std::string& bytes) {
    SoundData data;
    if (!parse_wav(bytes, data)) return -1;
    return add_sound(std::move(data));
}

Sound sound_from_samples(std::vector<int16_t> samples, int rate) {
    SoundData data;
    // A rate of zero would give a step of zero in audio_mix, and the voice would never reach its
    // end.
    data.rate = rate > 0 ? rate : 22050;
    data.samples.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) data.samples[i] = samples[i] / 32768.0f;
    return add_sound(std::move(data));
}

size_t sound_length(Sound s) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    return valid(s) ? g_mix.sounds[static_cast<size_t>(s)].samples.size() : 0;
}

void sound_play(Sound s, float gain, bool loop) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    // With the null mixer nothing advances a voice, so a started one would report itself as
    // playing forever.
    if (g_mix.mode == Mode::Null || !valid(s)) return;
    // audio_mix reads the sample at the voice's position before it checks for the end, so a voice
    // without samples must never become active.
    if (g_mix.sounds[static_cast<size_t>(s)].samples.empty()) return;
    Voice& v = g_mix.voices[static_cast<size_t>(s)];
    v.active = true;
    v.loop = loop;
    v.pos = 0.0;
    v.gain = std::max(0.0f, gain);
}

// Takes effect from the next mix. It also works on a silent voice, but the next sound_play
// overwrites the value.
void sound_set_gain(Sound s, float gain) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    if (valid(s)) g_mix.voices[static_cast<size_t>(s)].gain = std::max(0.0f, gain);
}

void sound_stop(Sound s) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    if (valid(s)) g_mix.voices[static_cast<size_t>(s)].active = false;
}

bool sound_playing(Sound s) {
    std::lock_guard<std::mutex> guard(g_mix.lock);
    return valid(s) && g_mix.voices[static_cast<size_t>(s)].active;
}

void audio_mix(float* out, int frames, int rate) {
    if (frames <= 0) return;
    // Silence is written before the rate check, so the buffer is defined even when nothing can be
    // mixed.
    std::fill(out, out + frames, 0.0f);
    if (rate <= 0) return;
    std::lock_guard<std::mutex> guard(g_mix.lock);
    for (size_t k = 0; k < g_mix.voices.size(); ++k) {
        Voice& v = g_mix.voices[k];
        if (!v.active) continue;
        const std::vector<float>& s = g_mix.sounds[k].samples;
        const double len = static_cast<double>(s.size());
        // Source samples per output frame: a 22050 Hz sound at 48000 Hz moves 0.459375 of a sample
        // each time.
        const double step = static_cast<double>(g_mix.sounds[k].rate) / rate;
        for (int i = 0; i < frames; ++i) {
            // Always in range: playback starts at 0, and the end check below keeps pos under len
            // before the next read.
            size_t idx = static_cast<size_t>(v.pos);
            float frac = static_cast<float>(v.pos - static_cast<double>(idx));
            float a = s[idx];
            // Linear interpolation needs the following sample. Past the last one a loop blends
            // into its first sample, and a one-shot fades towards zero.
            float b = idx + 1 < s.size() ? s[idx + 1] : (v.loop ? s[0] : 0.0f);
            out[i] += (a + (b - a) * frac) * v.gain;
            v.pos += step;
            if (v.pos >= len) {
                if (!v.loop) {
                    v.active = false;
                    break;
                }
                // Removes as many whole lengths as needed, since one step can span a very short
                // loop several times: with len 4, pos 13 becomes 13 - 4 * 3 = 1. The fraction is
                // kept, so the loop stays in time.
                v.pos -= len * static_cast<double>(static_cast<size_t>(v.pos / len));
            }
        }
    }
    // Loud sounds (gains above 1) clip at full scale rather than wrap around.
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace engine
