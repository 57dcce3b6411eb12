/*
 * Renders event lists and a wind loop into 16-bit mono samples, keeps them as WAV files, and plays
 * them with a shared ducking factor. At start-up init_sounds takes each file's bytes, or makes
 * them when the file is not whole, and stores the mixer handles in sound_bank. From then on sfx
 * looks handles up by name, while update_duck moves sound_mix.cur_duck, which sfx and
 * update_wind_volume multiply into their gains. init_sounds must therefore come before the
 * playback calls, which otherwise find nothing to play.
 */
#include "assets/sounds.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "base/files.h"
#include "base/random.h"
#include "base/util.h"
#include "core/settings.h"

namespace mv {

SoundMix sound_mix;
SoundBank sound_bank;

namespace {

constexpr double PI = std::numbers::pi;

// Takes the phase in radians and returns -1 to 1. With a period of 2π, the saw starts at -1 and
// crosses 0 at π, while the triangle starts at 1 and reaches -1 at π.
double wave_value(Wave w, double ph) {
    switch (w) {
        case Wave::sine: return std::sin(ph);
        case Wave::square: return std::sin(ph) > 0 ? 1.0 : -1.0;
        case Wave::saw: return floormod(ph / PI, 2.0) - 1.0;
        case Wave::tri: return 2.0 * std::abs(floormod(ph / PI, 2.0) - 1.0) - 1.0;
        case Wave::none: break;
    }
    return 0.0;
}

// Sums of events may exceed full scale; they clip rather than wrap, and nothing is normalised.
std::vector<int16_t> to_pcm(const std::vector<double>& buf) {
    std::vector<int16_t> out(buf.size());
    for (size_t i = 0; i < buf.size(); ++i) {
        // Clamping has to come before the cast, since converting an out-of-range double to int16_t
        // is undefined. A sum of 1.2 becomes 39320 and is stored as 32767.
        double v = std::trunc(buf[i] * 32767.0);
        out[i] = static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
    return out;
}

// Low byte first, as WAV requires, whatever the host's byte order: 22050 (0x5622) is written as 22
// 56.
void put_u16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}


}  // namespace

std::vector<int16_t> _synth_events(const std::vector<SoundEvent>& events) {
    double length = 0.0;
    for (const auto& e : events) length = std::max(length, e.at + e.d);
    // The extra 50 ms leaves a silent tail after the last event, and gives an empty event list a
    // short silent buffer instead of none.
    length += 0.05;
    auto n = static_cast<size_t>(SR * length);
    std::vector<double> buf(n, 0.0);
    for (const auto& e : events) {
        auto s0 = static_cast<size_t>(e.at * SR);
        auto ns = static_cast<size_t>(e.d * SR);
        if (e.kind == EventKind::noise) {
            for (size_t i = 0; i < ns; ++i) {
                double t = static_cast<double>(i) / static_cast<double>(ns);
                // Drawn before the bounds check, so a noise event uses ns random numbers even if
                // some samples fall outside the buffer.
                double v = (2.0 * rnd() - 1.0) * e.vol * (1.0 - t);
                if (s0 + i < n) buf[s0 + i] += v;
            }
        } else {
            // Both pitches are raised to at least 1 here, so the ratio never divides by zero. For
            // 150 to 55 Hz it is 0.367, and halfway through the pitch is 150 × √0.367, about 91
            // Hz.
            double ratio = std::max(e.f1, 1.0) / std::max(e.f0, 1.0);
            double ph = 0.0;
            for (size_t i = 0; i < ns; ++i) {
                double t = static_cast<double>(i) / static_cast<double>(ns);
                double f = e.f0 * std::pow(ratio, t);
                // The phase is summed step by step because the pitch changes; multiplying the
                // current pitch by the elapsed time would bend the sweep.
                ph += 2.0 * PI * f / SR;
                if (s0 + i < n) buf[s0 + i] += wave_value(e.wave, ph) * e.vol * (1.0 - t);
            }
        }
    }
    return to_pcm(buf);
}

std::vector<int16_t> _synth_wind_samples() {
    const int n = 6 * SR;
    std::vector<double> buf(n);
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
        // A low-pass filter that turns hiss into a soft rush. The weights add up to 1, so v cannot
        // grow beyond its largest input.
        v = 0.94 * v + 0.06 * (2.0 * rnd() - 1.0);
        // Two whole gusts per loop, so the end meets the start without a seam.
        double env = 0.55 + 0.45 * std::sin(2.0 * PI * 2.0 * i / n);
        buf[i] = v * env * 0.9;
    }
    return to_pcm(buf);
}

std::string wav_bytes(const std::vector<int16_t>& samples, int rate) {
    auto data_size = static_cast<uint32_t>(samples.size() * 2);
    std::string s;
    s.reserve(44 + data_size);
    s += "RIFF";
    // The RIFF size leaves out its own 8-byte start: 44 header bytes minus 8 is 36, plus the
    // samples.
    put_u32(s, 36 + data_size);
    s += "WAVEfmt ";
    put_u32(s, 16);
    put_u16(s, 1);  // PCM
    put_u16(s, 1);  // mono
    put_u32(s, static_cast<uint32_t>(rate));
    put_u32(s, static_cast<uint32_t>(rate) * 2);
    put_u16(s, 2);
    put_u16(s, 16);
    s += "data";
    put_u32(s, data_size);
    for (int16_t v : samples) put_u16(s, static_cast<uint16_t>(v));
    return s;
}

std::string sound_path(std::string_view name) { return "snd/" + std::string(name) + ".wav"; }

bool wav_whole(std::string_view bytes) {
    // Goes through unsigned char so that bytes from 0x80 up are not sign-extended. The caller must
    // make sure four bytes are there.
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return false;
    bool fmt = false;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        size_t size = le32(pos + 4);
        // Subtracting cannot underflow, as the loop condition guarantees pos + 8 <= bytes.size().
        if (size > bytes.size() - pos - 8) return false;  // a chunk runs past the end: cut off
        std::string_view id = bytes.substr(pos, 4);
        if (id == "fmt ") fmt = size >= 16;
        if (id == "data") return fmt;
        // Chunks are padded to an even length: one of 5 bytes moves pos on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1u);
    }
    return false;
}

namespace {

// The file's bytes when it is a whole WAV file, else the sound made anew and written. Files the
// game writes are not synced to disk one by one (a first start would wait on the disk 32
// times); a crash can cut one off instead, and the next start finds it here and writes it again.
std::string whole_or_made(const std::string& path, const std::function<std::vector<int16_t>()>& make) {
    std::optional<std::string> have = read_file(path);
    if (have && wav_whole(*have)) return *have;
    // make runs only on this path, so the random stream advances only for sounds that are really
    // rendered. The bytes are returned without reading the file back.
    std::string made = wav_bytes(make());
    write_file_unsynced(path, made);
    return made;
}

}  // namespace

bool synth(const std::string& name, const std::vector<SoundEvent>& events) {
    std::string path = sound_path(name);
    whole_or_made(path, [&] { return _synth_events(events); });
    return file_exists(path);
}

bool synth_wind() {
    std::string path = sound_path("wind");
    whole_or_made(path, [] { return _synth_wind_samples(); });
    return file_exists(path);
}

void init_sounds() {
    sound_bank = {};
    make_dirs("snd");
    for (const auto& def : SOUND_DEFS) {
        engine::Sound s = engine::sound_from_wav(whole_or_made(sound_path(def.name), [&] { return _synth_events(def.events); }));
        // A negative handle means loading failed; leaving the name out lets sfx treat it like an
        // unknown one.
        if (s >= 0) sound_bank.AUD[def.name] = s;
    }
    sound_bank.wind_audio = engine::sound_from_wav(whole_or_made(sound_path("wind"), [] { return _synth_wind_samples(); }));
}

void sfx(std::string_view name, double vol) {
    auto it = sound_bank.AUD.find(std::string(name));
    // Written as a negated comparison so that a NaN volume also counts as silent.
    if (it == sound_bank.AUD.end() || !(SETTINGS.volume > 0.0)) return;
    // The screams must stand out over the silence they cause.
    if (name != "schrei" && name != "roar") vol *= sound_mix.cur_duck;
    engine::sound_play(it->second, static_cast<float>(vol * SETTINGS.volume));
}

// Falls at 6 per second and recovers at 1.2, so going from 1.0 to 0.15 takes about 0.14 s and the
// way back about 0.71 s.
void update_duck(double wall_now, double dt) {
    if (wall_now < sound_mix.quiet_until)
        sound_mix.cur_duck = std::max(0.15, sound_mix.cur_duck - 6.0 * dt);
    else
        sound_mix.cur_duck = std::min(1.0, sound_mix.cur_duck + 1.2 * dt);
}

void start_wind() {
    if (sound_bank.wind_audio < 0) return;
    engine::sound_play(sound_bank.wind_audio, static_cast<float>(0.14 * SETTINGS.volume), true);
}

void update_wind_volume() {
    if (sound_bank.wind_audio < 0) return;
    // Switching the wind off only sets its gain to 0; the loop is not stopped here, so switching
    // it on again needs no new start_wind.
    double gain = SETTINGS.wind ? 0.14 * SETTINGS.volume * sound_mix.cur_duck : 0.0;
    engine::sound_set_gain(sound_bank.wind_audio, static_cast<float>(gain));
}

}  // namespace mv
