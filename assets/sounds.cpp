#include "assets/sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/files.h"
#include "base/random.h"
#include "base/util.h"

namespace mv {

SoundMix sound_mix;
SoundBank sound_bank;

namespace {

constexpr double PI = std::numbers::pi;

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
        double v = std::trunc(buf[i] * 32767.0);
        out[i] = static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
    return out;
}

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
    length += 0.05;
    auto n = static_cast<size_t>(SR * length);
    std::vector<double> buf(n, 0.0);
    for (const auto& e : events) {
        auto s0 = static_cast<size_t>(e.at * SR);
        auto ns = static_cast<size_t>(e.d * SR);
        if (e.kind == EventKind::noise) {
            for (size_t i = 0; i < ns; ++i) {
                double t = static_cast<double>(i) / static_cast<double>(ns);
                double v = (2.0 * rnd() - 1.0) * e.vol * (1.0 - t);
                if (s0 + i < n) buf[s0 + i] += v;
            }
        } else {
            double ratio = std::max(e.f1, 1.0) / std::max(e.f0, 1.0);
            double ph = 0.0;
            for (size_t i = 0; i < ns; ++i) {
                double t = static_cast<double>(i) / static_cast<double>(ns);
                double f = e.f0 * std::pow(ratio, t);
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

// A file already there is the player's (or an earlier run's) and is never rewritten.
bool synth(const std::string& name, const std::vector<SoundEvent>& events) {
    std::string path = sound_path(name);
    if (file_exists(path)) return true;
    return write_file_atomic(path, wav_bytes(_synth_events(events)));
}

bool synth_wind() {
    std::string path = sound_path("wind");
    if (file_exists(path)) return true;
    return write_file_atomic(path, wav_bytes(_synth_wind_samples()));
}

void init_sounds() {
    sound_bank = {};
    make_dirs("snd");
    for (const auto& def : SOUND_DEFS) synth(def.name, def.events);
    for (const auto& def : SOUND_DEFS) {
        engine::Sound s = engine::sound_load_wav(sound_path(def.name));
        if (s >= 0) sound_bank.AUD[def.name] = s;
    }
    synth_wind();
    sound_bank.wind_audio = engine::sound_load_wav(sound_path("wind"));
}

void sfx(std::string_view name, double vol) {
    auto it = sound_bank.AUD.find(std::string(name));
    if (it == sound_bank.AUD.end() || !(sound_mix.volume > 0.0)) return;
    // The screams must stand out over the silence they cause.
    if (name != "schrei" && name != "roar") vol *= sound_mix.cur_duck;
    engine::sound_play(it->second, static_cast<float>(vol * sound_mix.volume));
}

void update_duck(double wall_now, double dt) {
    if (wall_now < sound_mix.quiet_until)
        sound_mix.cur_duck = std::max(0.15, sound_mix.cur_duck - 6.0 * dt);
    else
        sound_mix.cur_duck = std::min(1.0, sound_mix.cur_duck + 1.2 * dt);
}

void start_wind() {
    if (sound_bank.wind_audio < 0) return;
    engine::sound_play(sound_bank.wind_audio, static_cast<float>(0.14 * sound_mix.volume), true);
}

void update_wind_volume() {
    if (sound_bank.wind_audio < 0) return;
    double gain = sound_mix.wind ? 0.14 * sound_mix.volume * sound_mix.cur_duck : 0.0;
    engine::sound_set_gain(sound_bank.wind_audio, static_cast<float>(gain));
}

}  // namespace mv
