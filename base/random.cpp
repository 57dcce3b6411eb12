#include "base/random.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <unordered_set>

namespace mv {

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr uint32_t MATRIX_A = 0x9908b0dfu;
constexpr uint32_t UPPER_MASK = 0x80000000u;
constexpr uint32_t LOWER_MASK = 0x7fffffffu;

// Both ends of an online run build the same level from the same seed, so every draw the game
// makes goes through this one stream; only visual effects that no peer reproduces use g_fx.
RandomState g_rng;
RandomState g_fx;

void init_genrand(RandomState& s, uint32_t seed_value) {
    s.mt[0] = seed_value;
    for (int i = 1; i < N; ++i) {
        s.mt[i] = 1812433253u * (s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
    }
    s.mti = N;
}

void init_by_array(RandomState& s, const uint32_t* key, int len) {
    init_genrand(s, 19650218u);
    int i = 1, j = 0;
    for (int k = N > len ? N : len; k; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1664525u)) + key[j] +
                  static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            s.mt[0] = s.mt[N - 1];
            i = 1;
        }
        if (j >= len) j = 0;
    }
    for (int k = N - 1; k; --k) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1566083941u)) -
                  static_cast<uint32_t>(i);
        ++i;
        if (i >= N) {
            s.mt[0] = s.mt[N - 1];
            i = 1;
        }
    }
    s.mt[0] = 0x80000000u;
}

int bit_length(uint64_t n) { return 64 - std::countl_zero(n); }

}  // namespace

RandomState get_state() { return g_rng; }

void set_state(const RandomState& s) {
    g_rng = s;
    // A damaged index would read outside the word table; regenerating the words is harmless.
    if (g_rng.mti < 0 || g_rng.mti > N + 1) g_rng.mti = N;
}

namespace {

uint32_t next_word(RandomState& s) {
    static constexpr uint32_t mag01[2] = {0u, MATRIX_A};
    if (s.mti >= N) {
        // A stream never seeded starts where the reference generator does.
        if (s.mti == N + 1) init_genrand(s, 5489u);
        int kk = 0;
        for (; kk < N - M; ++kk) {
            uint32_t y = (s.mt[kk] & UPPER_MASK) | (s.mt[kk + 1] & LOWER_MASK);
            s.mt[kk] = s.mt[kk + M] ^ (y >> 1) ^ mag01[y & 1u];
        }
        for (; kk < N - 1; ++kk) {
            uint32_t y = (s.mt[kk] & UPPER_MASK) | (s.mt[kk + 1] & LOWER_MASK);
            s.mt[kk] = s.mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1u];
        }
        uint32_t y = (s.mt[N - 1] & UPPER_MASK) | (s.mt[0] & LOWER_MASK);
        s.mt[N - 1] = s.mt[M - 1] ^ (y >> 1) ^ mag01[y & 1u];
        s.mti = 0;
    }
    uint32_t y = s.mt[s.mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
}

double next_double(RandomState& s) {
    uint32_t a = next_word(s) >> 5;
    uint32_t b = next_word(s) >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

void seed_state(RandomState& s, const uint32_t* key, int len) {
    init_by_array(s, key, len);
    s.has_gauss = false;
    s.gauss_next = 0.0;
}

}  // namespace

uint32_t genrand_u32() { return next_word(g_rng); }

void seed(uint64_t n) {
    // The integer's 32-bit words, least significant first; zero still gives one word.
    uint32_t key[2] = {static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
    seed_state(g_rng, key, key[1] != 0 ? 2 : 1);
}

void seed_from_entropy() {
    // As many words as the generator has state, the way an interpreter seeds itself at start-up.
    std::random_device dev;
    uint32_t key[N];
    for (uint32_t& k : key) k = dev();
    seed_state(g_rng, key, N);
    for (uint32_t& k : key) k = dev();
    seed_state(g_fx, key, N);
}

uint64_t entropy_seed() {
    std::random_device dev;
    return ((static_cast<uint64_t>(dev()) << 32) | dev()) & ((uint64_t{1} << 48) - 1);
}

void seed_fx(uint64_t n) {
    uint32_t key[2] = {static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
    seed_state(g_fx, key, key[1] != 0 ? 2 : 1);
}

double fx_rnd() { return next_double(g_fx); }
double fx_rr(double a, double b) { return a + fx_rnd() * (b - a); }
int fx_ri(int n) { return n <= 0 ? 0 : static_cast<int>(fx_rnd() * n); }

uint64_t getrandbits(int k) {
    if (k <= 0) return 0;
    if (k > 64) k = 64;
    if (k <= 32) return genrand_u32() >> (32 - k);
    // Wider values take the low word first; the last word keeps only its top bits.
    uint64_t low = genrand_u32();
    uint64_t high = genrand_u32() >> (64 - k);
    return low | (high << 32);
}

double rnd() { return next_double(g_rng); }

double rr(double a, double b) { return a + rnd() * (b - a); }

int64_t randbelow(int64_t n) {
    if (n <= 0) return 0;
    // bit_length of n itself, not n - 1: even n = 1 draws one word, as the reference does.
    int k = bit_length(static_cast<uint64_t>(n));
    uint64_t r = getrandbits(k);
    while (r >= static_cast<uint64_t>(n)) r = getrandbits(k);
    return static_cast<int64_t>(r);
}

int ri(int n) { return static_cast<int>(randbelow(n)); }

int64_t randint(int64_t a, int64_t b) {
    if (b < a) return a;
    return a + randbelow(b - a + 1);
}

namespace {

double gauss_on(RandomState& s, double mu, double sigma) {
    double z;
    if (s.has_gauss) {
        z = s.gauss_next;
        s.has_gauss = false;
        s.gauss_next = 0.0;
    } else {
        double x2pi = next_double(s) * (2.0 * std::numbers::pi);
        double g2rad = std::sqrt(-2.0 * std::log(1.0 - next_double(s)));
        z = std::cos(x2pi) * g2rad;
        s.gauss_next = std::sin(x2pi) * g2rad;
        s.has_gauss = true;
    }
    return mu + z * sigma;
}

}  // namespace

double gauss(double mu, double sigma) { return gauss_on(g_rng, mu, sigma); }
double fx_gauss(double mu, double sigma) { return gauss_on(g_fx, mu, sigma); }
RandomState get_fx_state() { return g_fx; }
void set_fx_state(const RandomState& s) { g_fx = s; }

std::vector<size_t> sample_indices(size_t n, size_t k) {
    if (k > n) k = n;
    std::vector<size_t> out(k);
    // The same size estimate decides between a shrinking pool and a set of picks, because the
    // two methods draw differently.
    double setsize = 21.0;
    if (k > 5) {
        setsize += std::pow(4.0, std::ceil(std::log(static_cast<double>(k * 3)) / std::log(4.0)));
    }
    if (static_cast<double>(n) <= setsize) {
        std::vector<size_t> pool(n);
        for (size_t i = 0; i < n; ++i) pool[i] = i;
        for (size_t i = 0; i < k; ++i) {
            size_t j = static_cast<size_t>(randbelow(static_cast<int64_t>(n - i)));
            out[i] = pool[j];
            pool[j] = pool[n - i - 1];
        }
    } else {
        std::unordered_set<size_t> selected;
        for (size_t i = 0; i < k; ++i) {
            size_t j = static_cast<size_t>(randbelow(static_cast<int64_t>(n)));
            while (selected.count(j)) j = static_cast<size_t>(randbelow(static_cast<int64_t>(n)));
            selected.insert(j);
            out[i] = j;
        }
    }
    return out;
}

}  // namespace mv
