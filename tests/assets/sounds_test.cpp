/*
 * Checks the sound effects from synthesis to playback: the definition table, rendered sample
 * counts and clipping, the WAV files written at start-up, and the gain the mixer ends up applying.
 * The fixture gives its tests a temporary working directory and resets the globals sound_mix,
 * SETTINGS and sound_bank around them, with the audio engine running offline. Such a test puts its
 * own files in place first, then calls init_sounds to load or render, then plays by name and reads
 * the result back from the mixed samples. Tests of the table, the synthesis and the ducking do
 * without the fixture and so must leave the shared state in order themselves.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "assets/sounds.h"
#include "base/files.h"
#include "base/random.h"
#include "core/settings.h"
#include "engine/audio.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Sounds live in "snd/" under the working directory, so each test runs in a fresh folder.
class Sounds : public ::testing::Test {
protected:
    fs::path old_cwd, dir;

    // mkdtemp fills in the X characters in place, so the template has to be a writable array. The
    // directory change comes before anything that touches "snd/", since those paths are relative.
    // The fixed seed makes rendered noise the same on each run.
    void SetUp() override {
        old_cwd = fs::current_path();
        char tmpl[] = "/tmp/morvath_snd_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
        sound_mix = {};
        SETTINGS = Settings{};
        sound_bank = {};
        engine::audio_init_offline();
        seed(42);
    }
    // The working directory is restored before the folder is deleted; otherwise the process would
    // stand in a directory that no longer exists and the next current_path() would fail. The
    // globals are reset here too, so tests without the fixture start from defaults.
    void TearDown() override {
        engine::audio_shutdown();
        sound_mix = {};
        SETTINGS = Settings{};
        sound_bank = {};
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    // Must run before init_sounds, which keeps a file that loads instead of rendering one.
    // ASSERT_TRUE needs a void function, and a failure leaves this helper, not the test that
    // called it.
    static void put_wav(const std::string& name, const std::vector<int16_t>& samples) {
        fs::create_directories("snd");
        ASSERT_TRUE(write_file_atomic(sound_path(name), wav_bytes(samples)));
    }

    // Gain the mixer applies to a sound whose samples are all 16384 (half scale).
    static float mixed_gain() {
        // One sample is enough because the input is constant: 16384 / 32768 is 0.5, so a gain of
        // 0.8 arrives as 0.4 and is doubled back to 0.8. Whatever else is still playing adds to
        // it, so callers stop other sounds first.
        float out[4];
        engine::audio_mix(out, 4, SR);
        return out[0] * 2.0f;
    }
};

// memcpy allows offsets that are not aligned for the type. The bytes are taken as they lie, so the
// result matches the file's little-endian field on a little-endian host. There is no bounds check;
// the caller asserts the file size first.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
uint16_t le16(const std::string& s, size_t at) {
    uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST(SoundDefs, EveryNameInTableOrder) {
    const char* names[] = {"swing",  "hit",    "clack", "kill",  "hurt",   "pickup",     "gold",   "eat",
                           "drink",  "fire",   "nova",  "lvl",   "stairs", "schrei",     "schrei_nah", "roar",
                           "alert",  "boss",   "win",   "step",  "crit",   "equip",      "windup", "splat",
                           "tuer",   "hebel",  "gitter", "smash", "twang", "truhe"};
    // Fatal, because the loop below indexes names by the table's size and would run past its end
    // if the table had grown.
    ASSERT_EQ(SOUND_DEFS.size(), std::size(names));
    for (size_t i = 0; i < SOUND_DEFS.size(); ++i) {
        EXPECT_EQ(SOUND_DEFS[i].name, names[i]);
        EXPECT_FALSE(SOUND_DEFS[i].events.empty());
    }
    EXPECT_EQ(find_sound_def("schrei_nah")->events.size(), 7u);
    EXPECT_EQ(find_sound_def("gibt_es_nicht"), nullptr);
}

TEST(SynthEvents, LengthIsTheLastEventEndPlusATail) {
    struct Case {
        const char* name;
        size_t samples;
    };
    // floor(22050 * (max(delay + duration) + 0.05))
    const Case cases[] = {{"swing", 3307}, {"hit", 3748}, {"clack", 3969}, {"win", 18301}, {"boss", 29767}};
    // Swing ends at 0.1 s, so 22050 * 0.15 = 3307.5 gives 3307 samples; rounding to nearest would
    // give 3308.
    for (const auto& c : cases) EXPECT_EQ(_synth_events(find_sound_def(c.name)->events).size(), c.samples) << c.name;
}

TEST(SynthEvents, OverlappingEventsClipInsteadOfWrapping) {
    // A square wave stays at its level for whole half periods, so two copies at 0.6 sum to about
    // 1.2 over long runs of samples, not just at isolated peaks, while one copy stays within
    // range.
    SoundEvent sq{EventKind::tone, 441, 441, 0.05, Wave::square, 0.6, 0.0};
    std::vector<int16_t> one = _synth_events({sq});
    std::vector<int16_t> two = _synth_events({sq, sq});
    ASSERT_EQ(one.size(), two.size());
    int clipped = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        // Each alone stays in range; together they would pass full scale but must stick there.
        int expect = std::clamp(2 * static_cast<int>(one[i]), -32767, 32767);
        // The tolerance covers truncation: a level of 100.7 is stored as 100 and doubles to 200,
        // whereas mixing first gives 201.4, stored as 201.
        EXPECT_NEAR(two[i], expect, 1) << i;
        if (two[i] == 32767 || two[i] == -32767) ++clipped;
        // Clipping is symmetric at 32767 on both sides, so the one extra negative value of int16_t
        // must not appear.
        EXPECT_NE(two[i], -32768);
    }
    // Guards the test itself: without enough clipped samples the comparison above would pass on a
    // sum that never reached the limit.
    EXPECT_GT(clipped, 100);
    EXPECT_EQ(one[0], static_cast<int16_t>(0.6 * 32767));  // truncated toward zero, no fade yet
}

TEST(SynthEvents, NoiseDrawsOneNumberPerSampleFromTheGameStream) {
    seed(3);
    std::vector<int16_t> a = _synth_events(find_sound_def("swing")->events);  // 0.1 s of noise
    // The next number in the stream shows how far rendering advanced it. 0.1 s at 22050 Hz is 2205
    // samples, so skipping 2205 numbers from the same seed must lead to the same value; the silent
    // tail draws nothing.
    double after = rnd();
    seed(3);
    for (int i = 0; i < 2205; ++i) rnd();
    EXPECT_EQ(rnd(), after);
    seed(3);
    EXPECT_EQ(_synth_events(find_sound_def("swing")->events), a);
    // A fading tail: the last tenth is much quieter than the first.
    auto energy = [&](size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < to; ++i) e += std::abs(a[i]);
        return e;
    };
    EXPECT_LT(energy(1985, 2205), energy(0, 220) * 0.2);
    // From sample 2205 to 3306 lies the 0.05 s tail, which must be exact silence.
    for (size_t i = 2205; i < a.size(); ++i) EXPECT_EQ(a[i], 0);
}

TEST_F(Sounds, StartUpWritesEveryFileWithAValidHeader) {
    init_sounds();
    for (const auto& def : SOUND_DEFS) {
        EXPECT_TRUE(fs::exists(sound_path(def.name))) << def.name;
        EXPECT_TRUE(sound_bank.AUD.count(def.name)) << def.name;
    }
    // The wind is stored apart from the named effects, in wind_audio, and lasts 6 s.
    ASSERT_TRUE(fs::exists("snd/wind.wav"));
    EXPECT_EQ(engine::sound_length(sound_bank.wind_audio), 6u * 22050u);

    std::string wav = *read_file("snd/hit.wav");
    const uint32_t n = 3748;
    // With 3748 samples of 2 bytes behind a 44-byte header the file is 7540 bytes. The check is
    // fatal because the field reads below rely on that length.
    ASSERT_EQ(wav.size(), 44 + 2 * n);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The size field leaves out the first 8 bytes of the file: 7540 - 8 = 7532, which is 36 + 2 *
    // 3748.
    EXPECT_EQ(le32(wav, 4), 36 + 2 * n);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);  // PCM
    EXPECT_EQ(le16(wav, 22), 1);  // mono
    EXPECT_EQ(le32(wav, 24), 22050u);
    EXPECT_EQ(le32(wav, 28), 44100u);
    EXPECT_EQ(le16(wav, 32), 2);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 2 * n);
    EXPECT_EQ(engine::sound_length(sound_bank.AUD.at("hit")), n);
    for (const auto& e : fs::directory_iterator("snd"))
        EXPECT_EQ(e.path().extension(), ".wav") << e.path();  // no temporaries left behind
}

// The game's own files are not synced to disk one by one, so a crash can leave one cut off or
// empty: those are made again. Whatever still loads is kept, a player's edit above all.
TEST_F(Sounds, EditedFilesAreKeptAndDamagedOnesMadeAgain) {
    // 1000 samples cannot be mistaken for a rendered sound: the 0.05 s tail alone is already 1102
    // samples.
    std::vector<int16_t> mine(1000, 1234);
    put_wav("step", mine);
    std::string edited = *read_file("snd/step.wav");
    init_sounds();
    const std::string whole_hit = *read_file("snd/hit.wav"), whole_wind = *read_file("snd/wind.wav");
    const size_t hit_len = engine::sound_length(sound_bank.AUD.at("hit"));

    struct Case {
        const char* what;
        std::string file, bytes;
    };
    // Half of hit.wav still carries a complete header, so its fault shows only when the announced
    // sample bytes are compared with those present. The wind is cut at 30 bytes, inside the
    // 44-byte header.
    const Case damaged[] = {
        {"not a sound", "snd/kill.wav", "not a sound"},
        {"empty", "snd/hurt.wav", ""},
        {"cut off in the samples", "snd/hit.wav", whole_hit.substr(0, whole_hit.size() / 2)},
        {"cut off in the header", "snd/wind.wav", whole_wind.substr(0, 30)},
    };
    for (const Case& c : damaged) ASSERT_TRUE(write_file_atomic(c.file, c.bytes)) << c.what;
    init_sounds();
    EXPECT_EQ(*read_file("snd/step.wav"), edited);
    EXPECT_EQ(engine::sound_length(sound_bank.AUD.at("step")), 1000u);
    // Remade files are checked for wholeness and not byte for byte, since noise depends on where
    // the random stream stands when it is rendered.
    for (const Case& c : damaged) EXPECT_TRUE(wav_whole(*read_file(c.file))) << c.what;
    EXPECT_EQ(read_file("snd/wind.wav")->size(), whole_wind.size());
    EXPECT_EQ(engine::sound_length(sound_bank.AUD.at("hit")), hit_len);
    EXPECT_TRUE(sound_bank.AUD.count("kill"));
    EXPECT_TRUE(sound_bank.AUD.count("hurt"));
    EXPECT_EQ(engine::sound_length(sound_bank.wind_audio), 6u * 22050u);
    // An unknown name must be ignored; the check is simply that the call returns.
    sfx("gibt_es_nicht");

    // A second start renders nothing: the stream is untouched when every file exists.
    seed(9);
    init_sounds();
    double next = rnd();
    seed(9);
    EXPECT_EQ(rnd(), next);
}

TEST_F(Sounds, PlaybackAppliesVolumeAndDucking) {
    std::vector<int16_t> half(4000, 16384);
    for (const char* name : {"hit", "schrei", "roar", "wind"}) put_wav(name, half);
    init_sounds();
    engine::Sound hit = sound_bank.AUD.at("hit");

    struct Case {
        const char* name;
        double volume, duck, vol;
        float gain;  // 0: not playing at all
    };
    // For most names the gain is volume * duck * vol: 0.5 * 1.0 * 0.4 = 0.2. The schrei and roar
    // rows leave the duck factor out, so roar gives 0.8 * 0.7 = 0.56 even while the duck is 0.15.
    const Case cases[] = {
        {"hit", 0.8, 1.0, 1.0, 0.8f},     {"hit", 0.5, 1.0, 0.4, 0.2f},   {"hit", 1.0, 0.15, 1.0, 0.15f},
        {"schrei", 1.0, 0.15, 0.9, 0.9f}, {"roar", 0.8, 0.15, 0.7, 0.56f}, {"hit", 0.0, 1.0, 1.0, 0.0f},
        {"schrei", 0.0, 1.0, 1.5, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " volume " + std::to_string(c.volume));
        // The mixer sums its voices, so a sound left over from the previous case would be added to
        // the measured gain.
        for (auto& [name, s] : sound_bank.AUD) engine::sound_stop(s);
        SETTINGS.volume = c.volume;
        sound_mix.cur_duck = c.duck;
        sfx(c.name, c.vol);
        // At zero volume the sound must not be started at all, which a gain of 0 alone would not
        // show.
        EXPECT_EQ(engine::sound_playing(sound_bank.AUD.at(c.name)), c.gain > 0);
        EXPECT_NEAR(mixed_gain(), c.gain, 1e-4);
    }

    // One voice per name: playing again restarts the sound rather than layering a copy.
    for (auto& [name, s] : sound_bank.AUD) engine::sound_stop(s);
    // The last case left the volume at 0, which would keep "hit" from starting.
    sound_mix = {};
    SETTINGS = Settings{};
    sfx("hit");
    sfx("hit");
    EXPECT_NEAR(mixed_gain(), 0.8f, 1e-4);

    // The wind follows volume and ducking, and falls silent with its setting off.
    engine::sound_stop(hit);
    SETTINGS.volume = 0.5;
    start_wind();
    // 0.07 at volume 0.5 means the wind has a level of its own of 0.14; a duck of 0.5 then halves
    // the result to 0.035.
    EXPECT_NEAR(mixed_gain(), 0.07f, 1e-4);
    sound_mix.cur_duck = 0.5;
    update_wind_volume();
    EXPECT_NEAR(mixed_gain(), 0.035f, 1e-4);
    SETTINGS.wind = false;
    update_wind_volume();
    EXPECT_NEAR(mixed_gain(), 0.0f, 1e-6);
}

TEST(Ducking, CloseScreamTimeline) {
    sound_mix = {};
    const double dt = 0.01;
    sound_mix.quiet_until = 0.5;
    double t = 0.0;
    auto run_until = [&](double end) {
        // t is a running sum of 0.01 steps and may land a hair below end; the 1e-9 slack prevents
        // an extra step there. t is captured by reference, so each call continues where the last
        // one stopped.
        while (t < end - 1e-9) {
            update_duck(t, dt);
            t += dt;
        }
    };
    run_until(0.15);
    EXPECT_DOUBLE_EQ(sound_mix.cur_duck, 0.15);  // down within about 0.15 s
    run_until(0.5);
    EXPECT_DOUBLE_EQ(sound_mix.cur_duck, 0.15);  // and held while quiet
    // Climbing 0.85 in about 0.71 s is roughly 0.012 a step, so 70 steps must still fall short of
    // 1.0. Two steps later the exact comparison also proves that the value stops at 1.0 without
    // overshooting.
    run_until(0.5 + 0.70);
    EXPECT_LT(sound_mix.cur_duck, 1.0);
    run_until(0.5 + 0.72);
    EXPECT_DOUBLE_EQ(sound_mix.cur_duck, 1.0);  // back about 0.71 s later
    sound_mix = {};
}

}  // namespace
}  // namespace mv
