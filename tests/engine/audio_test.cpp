/*
 * Builds small WAV files in memory, loads them and pulls samples out of the mixer by hand,
 * comparing each with a value worked out from the source data. In the fixture a test's own mix()
 * calls read the audio, so the position of a voice follows from the number of frames requested.
 * Later tests initialise the engine again, as a null mixer or with a chosen SDL driver, to check
 * that failure leaves sounds silent. Driver tests change the process environment and put it back
 * before checking results.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio.h"

namespace {

namespace fs = std::filesystem;

// Low byte first, as RIFF requires, whatever the host's byte order. Bits above 16 are dropped;
// 22050 (0x5622) is written as 22 56 in hex.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first so that all four bytes are little-endian: 22050 becomes 22 56 00 00.
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// A RIFF file with an optional extra chunk before the data, as other tools write them.
std::string wav_bytes(int channels, int bits, int rate, const std::string& pcm, bool extra_chunk = false) {
    std::string fmt;
    // Format tag 1 is plain PCM. The fields written here add up to 2 + 2 + 4 + 4 + 2 + 2 = 16
    // bytes, the chunk size declared below.
    put16(fmt, 1);
    put16(fmt, static_cast<uint32_t>(channels));
    put32(fmt, static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 22050 Hz gives 88200 and 4.
    put32(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(fmt, static_cast<uint32_t>(channels * bits / 8));
    put16(fmt, static_cast<uint32_t>(bits));
    std::string body = "WAVE";
    body += "fmt ";
    put32(body, 16);
    body += fmt;
    if (extra_chunk) {
        body += "LIST";
        // The size leaves out the padding byte, so a reader must round 3 up to 4 to land on the
        // data tag.
        put32(body, 3);
        body += std::string("abc") + '\0';  // odd size, padded
    }
    body += "data";
    put32(body, static_cast<uint32_t>(pcm.size()));
    body += pcm;
    std::string out = "RIFF";
    // The RIFF size counts from WAVE onwards, without the eight bytes of the tag and the size
    // itself. Four mono 16-bit samples give 4 + 24 + 16 = 44.
    put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

std::string pcm16(const std::vector<int16_t>& v) {
    std::string s;
    // The cast keeps the two's complement bits, so -32768 is stored as 0x8000.
    for (int16_t x : v) put16(s, static_cast<uint16_t>(x));
    return s;
}

// Pulls mono frames at the given output rate. Each call moves the playing voices on, so a second
// call continues where the first stopped.
std::vector<float> mix(int frames, int rate = 22050) {
    std::vector<float> out(static_cast<size_t>(frames));
    engine::audio_mix(out.data(), frames, rate);
    return out;
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/morvath_audio_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        engine::audio_init_offline();
    }
    void TearDown() override {
        engine::audio_shutdown();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    engine::Sound samples(std::vector<int16_t> v, int rate = 22050) {
        return engine::sound_from_samples(std::move(v), rate);
    }
    std::string dir;
};

TEST_F(Audio, LoadsPcmWavMixedDownToMono) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<float> expected;
    };
    // Expected values are samples divided by 32768, with stereo averaged first: (16384 + 0) / 2
    // gives 0.25. Eight-bit samples are centred on 128, so 0xc0 gives (192 - 128) / 128 = 0.5.
    // That case passes its length explicitly because its last sample is a zero byte.
    const Case cases[] = {
        {"mono 16-bit", wav_bytes(1, 16, 22050, pcm16({0, 16384, -32768, 32767})),
         {0.0f, 0.5f, -1.0f, 32767 / 32768.0f}},
        {"stereo 16-bit averaged", wav_bytes(2, 16, 22050, pcm16({16384, 0, -16384, -16384})), {0.25f, -0.5f}},
        {"mono 8-bit unsigned", wav_bytes(1, 8, 22050, std::string("\x80\xc0\x00", 3)), {0.0f, 0.5f, -1.0f}},
        {"extra chunk before data", wav_bytes(1, 16, 22050, pcm16({8192, -8192}), true), {0.25f, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Sound s = engine::sound_load_wav(write("t.wav", c.bytes));
        ASSERT_GE(s, 0);
        ASSERT_EQ(engine::sound_length(s), c.expected.size());
        engine::sound_play(s, 1.0f);
        // Two frames more than the sound holds, to run past its end and see silence and a finished
        // voice.
        std::vector<float> out = mix(static_cast<int>(c.expected.size()) + 2);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[c.expected.size()], 0.0f);
        EXPECT_FALSE(engine::sound_playing(s));
    }
}

TEST_F(Audio, UnusableFilesGiveNoSound) {
    std::string pcm = pcm16({1, 2, 3, 4});
    std::string float_fmt = wav_bytes(1, 16, 22050, pcm);
    // Offset 20 is the low byte of the format tag: 8 bytes of RIFF header, 4 of WAVE and 8 of
    // chunk header come before it. The header-only case is cut at the same place, leaving a format
    // chunk without its contents.
    float_fmt[20] = 3;  // IEEE float format tag
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not RIFF", "hello world, this is not a wave file"},
        {"24-bit", wav_bytes(1, 24, 22050, std::string(6, '\0'))},
        {"float format", float_fmt},
        {"header only", wav_bytes(1, 16, 22050, pcm).substr(0, 20)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(engine::sound_load_wav(write("bad.wav", bytes)), -1) << name;
    EXPECT_EQ(engine::sound_load_wav(dir + "/missing.wav"), -1);
    EXPECT_EQ(engine::sound_load_wav(dir), -1) << "a folder";
}

TEST_F(Audio, ReplayRestartsTheOneVoice) {
    engine::Sound s = samples({1000, 2000, 3000, 4000, 5000, 6000});
    engine::sound_play(s, 1.0f);
    // Moves the voice to index 4. Without a restart the next sample would be 5000, and with a
    // second voice on top 5000 + 1000.
    mix(4);
    engine::sound_play(s, 1.0f);
    std::vector<float> out = mix(2);
    // From the start again, and not layered over the first play.
    EXPECT_FLOAT_EQ(out[0], 1000 / 32768.0f);
    EXPECT_FLOAT_EQ(out[1], 2000 / 32768.0f);
}

TEST_F(Audio, GainAmplifiesAndClips) {
    engine::Sound s = samples({26214, -26214, 8192});  // 0.8, -0.8, 0.25
    engine::sound_play(s, 1.5f);
    std::vector<float> out = mix(3);
    // 0.8 × 1.5 = 1.2 is clipped to exactly 1, while 0.25 × 1.5 stays in range and is only scaled.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.375f);

    // Two voices summing past full scale clip too.
    engine::Sound a = samples({24576}), b = samples({24576});
    engine::sound_play(a, 1.0f);
    engine::sound_play(b, 1.0f);
    // Each voice is 0.75 and in range alone; only the sum of 1.5 needs clipping, so the limit has
    // to apply after the voices are added.
    EXPECT_EQ(mix(1)[0], 1.0f);
}

TEST_F(Audio, LoopKeepsGoingAndFollowsItsGain) {
    engine::Sound wind = samples({8192, 16384, -8192});
    engine::sound_play(wind, 0.0f, true);
    for (float v : mix(5)) EXPECT_EQ(v, 0.0f);  // volume 0 is silence...
    EXPECT_TRUE(engine::sound_playing(wind));   // ...but the loop still runs
    // Changes the gain without moving the voice. Index 2 then gives -0.25 × 2 = -0.5, and the loop
    // wraps to 0.25 × 2 = 0.5.
    engine::sound_set_gain(wind, 2.0f);
    std::vector<float> out = mix(7);  // position 5 of the loop is index 2
    const float expected[] = {-0.5f, 0.5f, 1.0f, -0.5f, 0.5f, 1.0f, -0.5f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(engine::sound_playing(wind));
    engine::sound_stop(wind);
    EXPECT_FALSE(engine::sound_playing(wind));
    EXPECT_EQ(mix(1)[0], 0.0f);
}

TEST_F(Audio, ResamplesToTheDeviceRate) {
    engine::Sound s = samples({0, 8192, 16384}, 22050);
    engine::sound_play(s, 1.0f);
    // Twice the source rate moves half a sample per frame, with linear interpolation between
    // neighbours: position 0.5 lies between 0 and 0.25 and gives 0.125. Position 2.5 lies between
    // 0.5 and the silence after the end, hence 0.25.
    std::vector<float> out = mix(7, 44100);
    const float expected[] = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.25f, 0.0f};  // fades to 0 past the end
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_FALSE(engine::sound_playing(s));
}

TEST_F(Audio, NullMixerLoadsButPlaysNothing) {
    engine::audio_init(true);
    EXPECT_FALSE(engine::audio_device_open());
    engine::Sound s = engine::sound_load_wav(write("n.wav", wav_bytes(1, 16, 22050, pcm16({20000, 20000}))));
    ASSERT_GE(s, 0);
    engine::sound_play(s, 1.0f, true);
    engine::sound_set_gain(s, 0.5f);
    EXPECT_FALSE(engine::sound_playing(s));
    EXPECT_EQ(mix(2), std::vector<float>(2, 0.0f));
    // A failed load returns -1, so callers can play its result without checking. An id that was
    // never handed out must be ignored as well.
    engine::sound_play(-1, 1.0f);  // an absent sound is simply silent
    engine::sound_play(12345, 1.0f);
}

TEST_F(Audio, NoDeviceFallsBackSilently) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied, because changing the variable may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    bool opened = engine::audio_init(false);
    // Restored before any check, so later tests see the old environment whatever happens here. A
    // variable that was unset is removed again, not left empty.
    old ? ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1) : ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(engine::audio_device_open());
    engine::Sound s = samples({100, 200});
    engine::sound_play(s, 1.0f);
    EXPECT_FALSE(engine::sound_playing(s));
}

}  // namespace

namespace {

// The device callback runs on SDL's audio thread; this drives the real open/play/close road
// under the dummy driver without depending on how far that thread gets.
TEST(AudioDevice, OpensPlaysAndClosesUnderTheDummyDriver) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    bool opened = engine::audio_init(false);
    old ? ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1) : ::unsetenv("SDL_AUDIODRIVER");
    // Comes after the environment is restored, since a failed ASSERT leaves the test at once.
    ASSERT_TRUE(opened);
    EXPECT_TRUE(engine::audio_device_open());
    // 2205 samples last 0.1 s. Looping keeps the sound playing at the check below however far the
    // audio thread has got.
    engine::Sound s = engine::sound_from_samples(std::vector<int16_t>(2205, 3000), 22050);
    engine::sound_play(s, 0.5f, true);
    engine::sound_set_gain(s, 1.2f);
    EXPECT_TRUE(engine::sound_playing(s));
    engine::audio_shutdown();
    EXPECT_FALSE(engine::audio_device_open());
    EXPECT_FALSE(engine::sound_playing(s));
}

}  // namespace
