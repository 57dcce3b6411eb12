/*
 * Turns played frames into a compact byte string and reads them back. FrameEncoder::add appends
 * one frame at a time, and encode_replay puts the header in front of the compressed result.
 * decode_replay checks that header, inflates the rest and hands it to decode_frames. Both
 * directions remember the last tick count and each seat's last input, and the two memories must
 * develop alike because a frame leaves out what has not changed. Fields carry no names or tags, so
 * their order and width must match on both sides.
 */
#include "core/replay_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

namespace mv {

namespace {

constexpr char MAGIC[4] = {'M', 'V', 'R', 'P'};
// Far above any run (an hour is a few megabytes unpacked); a file claiming more is not ours.
constexpr uint32_t MAX_RAW = 256u << 20;
// The encoder cuts to this limit and to MAX_TEXT, and the decoder refuses anything above them.
constexpr uint32_t MAX_KEYS_PER_FRAME = 64;
constexpr uint32_t MAX_TEXT = 64;

// Seat 0 uses bits 4 and 8, seat 1 uses 16 and 32. The two bits left over (0xc0) must be zero.
enum FrameBits : uint8_t { TICKS = 1, KEYS = 2, SEAT_IN = 4, SEAT_NEW = 8 };  // SEAT_* shifted by 2 per seat

struct Writer {
    std::string out;
    void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC
    // 0x02.
    void var(uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<uint8_t>(v));
    }
    void i16(int v) {
        uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
        u8(static_cast<uint8_t>(u));
        u8(static_cast<uint8_t>(u >> 8));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void text(const std::string& s) {
        var(s.size());
        out += s;
    }
};

// Errors stick in `bad`: a read past the end gives 0 and sets it, so callers can read several
// fields and test once before using them. It holds a reference, so the string must outlive the
// reader.
struct Reader {
    const std::string& in;
    size_t at = 0;
    bool bad = false;
    uint8_t u8() {
        if (at >= in.size()) {
            bad = true;
            return 0;
        }
        return static_cast<uint8_t>(in[at++]);
    }
    uint64_t var() {
        uint64_t v = 0;
        // Ten bytes are enough for 64 bits; a tenth that still announces another is damage.
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = u8();
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        bad = true;
        return 0;
    }
    int i16() {
        uint16_t lo = u8(), hi = u8();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(u8()) << (8 * i);
        return v;
    }
    std::string text(uint64_t max) {
        uint64_t n = var();
        // The length is checked against the bytes left before anything is copied, so a false
        // length can't cause a large allocation.
        if (n > max || n > in.size() - std::min(at, in.size())) {
            bad = true;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};

int q_move(double v) { return static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0)); }
// The clamp keeps the result within 16 bits: 127 * 256 = 32512.
int q_look(double v) { return static_cast<int>(std::lround(std::clamp(v, -127.0, 127.0) * 256.0)); }

// The position in this list is the bit number in the file, so it must stay in step with
// set_buttons and with the 11-bit check in get_input.
uint16_t buttons(const PlayerInput& in) {
    const bool b[] = {in.sprint, in.jump, in.attack, in.attack_release, in.block, in.block_release,
                      in.cast, in.interact, in.cycle_weapon, in.cycle_arrow, in.marker};
    uint16_t v = 0;
    for (size_t i = 0; i < std::size(b); ++i) v |= static_cast<uint16_t>(b[i] << i);
    return v;
}

void set_buttons(PlayerInput& in, uint16_t v) {
    bool* b[] = {&in.sprint, &in.jump, &in.attack, &in.attack_release, &in.block, &in.block_release,
                 &in.cast, &in.interact, &in.cycle_weapon, &in.cycle_arrow, &in.marker};
    for (size_t i = 0; i < std::size(b); ++i) *b[i] = (v >> i) & 1;
}

// Compares the stored precision, so differences too small to be written don't cost a new record.
bool same_input(const PlayerInput& a, const PlayerInput& b) {
    return q_move(a.fwd) == q_move(b.fwd) && q_move(a.side) == q_move(b.side) && q_look(a.look_yaw) == q_look(b.look_yaw) &&
           q_look(a.look_pitch) == q_look(b.look_pitch) && buttons(a) == buttons(b) && a.hotbar == b.hotbar;
}

void put_input(Writer& w, const PlayerInput& in) {
    w.u8(static_cast<uint8_t>(static_cast<int8_t>(q_move(in.fwd))));
    w.u8(static_cast<uint8_t>(static_cast<int8_t>(q_move(in.side))));
    w.i16(q_look(in.look_yaw));
    w.i16(q_look(in.look_pitch));
    w.var(buttons(in));
    w.u8(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(in.hotbar, -1, 4))));
}

PlayerInput get_input(Reader& r) {
    PlayerInput in;
    in.fwd = static_cast<int8_t>(r.u8()) / 127.0;
    in.side = static_cast<int8_t>(r.u8()) / 127.0;
    in.look_yaw = r.i16() / 256.0;
    in.look_pitch = r.i16() / 256.0;
    uint64_t b = r.var();
    if (b >= (1u << 11)) r.bad = true;
    set_buttons(in, static_cast<uint16_t>(b));
    int hb = static_cast<int8_t>(r.u8());
    if (hb < -1 || hb > 4) r.bad = true;
    in.hotbar = hb;
    // A stored byte of -128 would give about -1.008; the clamp brings it back into range.
    in.fwd = std::clamp(in.fwd, -1.0, 1.0);
    in.side = std::clamp(in.side, -1.0, 1.0);
    return in;
}

bool decode_frames(const std::string& raw, uint64_t count, Replay& r, std::string& error) {
    Reader rd{raw};
    uint32_t ticks = 0;
    std::optional<PlayerInput> last[SEATS];
    // A frame takes at least one byte, so the data's size bounds the reservation whatever the
    // count claims.
    r.frames.reserve(static_cast<size_t>(std::min<uint64_t>(count, raw.size())));
    for (uint64_t i = 0; i < count; ++i) {
        ReplayFrame f;
        uint8_t bits = rd.u8();
        if (bits & 0xc0) rd.bad = true;
        if (bits & TICKS) {
            uint64_t t = rd.var();
            if (t > 1'000'000) rd.bad = true;
            ticks = static_cast<uint32_t>(t);
        }
        f.ticks = ticks;
        if (bits & KEYS) {
            uint64_t n = rd.var();
            if (n > MAX_KEYS_PER_FRAME) rd.bad = true;
            // Stopping at the first error also keeps an oversized n from running the loop.
            for (uint64_t k = 0; k < n && !rd.bad; ++k) f.keys.push_back(rd.text(MAX_TEXT));
        }
        for (int s = 0; s < SEATS; ++s) {
            const bool has = bits & (SEAT_IN << (2 * s)), fresh = bits & (SEAT_NEW << (2 * s));
            if (fresh && !has) rd.bad = true;
            if (fresh) last[s] = get_input(rd);
            if (has) {
                // A seat may repeat its input only after an earlier frame has supplied one.
                if (!last[s]) rd.bad = true;
                else f.in[s] = last[s];
            }
        }
        if (rd.bad) {
            error = "frame " + std::to_string(i) + " is damaged";
            return false;
        }
        r.frames.push_back(std::move(f));
    }
    // Leftover bytes mean that count and data disagree, so the recording is refused.
    if (rd.at != raw.size()) {
        error = "frames end before their data does";
        return false;
    }
    return true;
}

}  // namespace

void FrameEncoder::add(const ReplayFrame& f) {
    Writer w;
    uint8_t bits = 0;
    if (f.ticks != ticks_) bits |= TICKS;
    if (!f.keys.empty()) bits |= KEYS;
    for (int s = 0; s < SEATS; ++s) {
        if (!f.in[s]) continue;
        bits |= SEAT_IN << (2 * s);
        // The comparison is with the seat's last recorded input, even if frames without that seat
        // lie between.
        if (!last_[s] || !same_input(*last_[s], *f.in[s])) bits |= SEAT_NEW << (2 * s);
    }
    w.u8(bits);
    if (bits & TICKS) w.var(f.ticks);
    if (bits & KEYS) {
        w.var(std::min<size_t>(f.keys.size(), MAX_KEYS_PER_FRAME));
        for (size_t k = 0; k < f.keys.size() && k < MAX_KEYS_PER_FRAME; ++k) w.text(f.keys[k].substr(0, MAX_TEXT));
    }
    for (int s = 0; s < SEATS; ++s) {
        if (bits & (SEAT_NEW << (2 * s))) put_input(w, *f.in[s]);
        if (f.in[s]) last_[s] = f.in[s];
    }
    ticks_ = f.ticks;
    out_ += w.out;
    ++count_;
}

// Applying it twice changes nothing more: a move of 0.5 becomes 64/127, which is stored as 64
// again.
void quantise_input(PlayerInput& in) {
    in.fwd = q_move(in.fwd) / 127.0;
    in.side = q_move(in.side) / 127.0;
    in.look_yaw = q_look(in.look_yaw) / 256.0;
    in.look_pitch = q_look(in.look_pitch) / 256.0;
    in.hotbar = std::clamp(in.hotbar, -1, 4);
}

std::string encode_replay(const Replay& r) {
    FrameEncoder frames;
    for (const ReplayFrame& f : r.frames) frames.add(f);
    return encode_replay(r, frames);
}

std::string encode_replay(const Replay& r, const FrameEncoder& frames) {
    Writer w;
    w.out.append(MAGIC, 4);
    w.var(REPLAY_FORMAT);
    w.var(static_cast<uint64_t>(r.rules));
    w.text(r.build);
    w.u64(r.seed);
    for (const std::string& c : r.classes) w.text(c);
    w.u8(static_cast<uint8_t>(r.tutorial | (r.god << 1) | (r.digest.has_value() << 2)));
    w.var(static_cast<uint64_t>(std::lround(std::clamp(r.jumpscare, 0.0, 1.0) * 1000.0)));
    w.var(static_cast<uint64_t>(std::clamp(r.levels, 1, 10)));
    // Written even without a digest, so the header's layout stays the same; flag 4 tells whether
    // the value counts.
    w.u64(r.digest.value_or(0));
    const std::string& raw = frames.bytes();
    // compressBound gives the worst-case size; compress2 then replaces packed_len with the real
    // one. A failure yields an empty string.
    uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(packed_len);
    w.var(frames.count());
    w.var(raw.size());
    w.var(packed.size());
    w.out += packed;
    return w.out;
}

std::optional<Replay> decode_replay(const std::string& bytes, std::string& error) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), MAGIC, 4) != 0) {
        error = "not a recording";
        return std::nullopt;
    }
    Reader rd{bytes, 4};
    uint64_t format = rd.var();
    // If the version itself was cut off, the header check below reports it instead of a misleading
    // version message.
    if (!rd.bad && format != REPLAY_FORMAT) {
        error = "format version " + std::to_string(format) + " cannot be read by this build (it reads " +
                std::to_string(REPLAY_FORMAT) + ")";
        return std::nullopt;
    }
    Replay r;
    uint64_t rules = rd.var();
    // An absurd rules number becomes -1 rather than overflowing int, and does not by itself refuse
    // the file.
    r.rules = rules > 1'000'000 ? -1 : static_cast<int>(rules);
    r.build = rd.text(MAX_TEXT);
    r.seed = rd.u64();
    for (std::string& c : r.classes) c = rd.text(MAX_TEXT);
    uint8_t flags = rd.u8();
    r.tutorial = flags & 1;
    r.god = flags & 2;
    r.jumpscare = std::min<uint64_t>(rd.var(), 1000) / 1000.0;
    uint64_t levels = rd.var();
    if (levels < 1 || levels > 10) rd.bad = true;
    r.levels = static_cast<int>(levels);
    uint64_t digest = rd.u64();
    if (flags & 4) r.digest = digest;
    uint64_t frames = rd.var(), raw_len = rd.var(), packed_len = rd.var();
    if (rd.bad || (flags & ~7u)) {
        error = "the header is damaged";
        return std::nullopt;
    }
    // These checks come before the allocation. The packed data must fill exactly the rest of the
    // file, and there can't be more frames than unpacked bytes.
    if (raw_len > MAX_RAW || packed_len != bytes.size() - rd.at || frames > raw_len) {
        error = "the file is truncated or damaged";
        return std::nullopt;
    }
    std::string raw(raw_len, '\0');
    uLongf out_len = static_cast<uLongf>(raw_len);
    // Data longer than raw_len makes uncompress fail; shorter data is caught by comparing out_len.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &out_len, reinterpret_cast<const Bytef*>(bytes.data() + rd.at),
                   static_cast<uLong>(packed_len)) != Z_OK ||
        out_len != raw_len) {
        error = "the frames are damaged";
        return std::nullopt;
    }
    if (!decode_frames(raw, frames, r, error)) return std::nullopt;
    return r;
}

}  // namespace mv
