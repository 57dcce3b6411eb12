#pragma once
// The game's random streams: MT19937 with helpers that follow the documented algorithms of
// Python's `random` module, so results are bit-identical on every platform and compiler (never
// the <random> distributions, whose algorithms differ between standard libraries).
//
// Two streams, and the rule for which to use:
// - The level stream (rnd, rr, ri, choice, shuffle, sample, ...) carries everything a level's
//   generation, build and population draws, and everything online play keeps in step, in the
//   order the game's rules give. Both ends of an online run seed it alike at every level start,
//   so a draw that one end makes and the other does not desynchronises the two.
// - The effects stream (fx_rnd, fx_rr, fx_ri) is for runtime visual effects that no peer
//   reproduces and that settings may switch off or cap: particles, splinters and debris, spin,
//   flicker. Such draws must never touch the level stream, so a level comes out the same
//   whatever the visual settings. (The camera shake keeps its own generator in the engine.)
// The program seeds both from the system's entropy at start-up; tests and tools seed explicitly.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mv {

struct RandomState {
    uint32_t mt[624];
    int mti = 625;
    bool has_gauss = false;  // a cached second gauss value
    double gauss_next = 0.0;
};

void seed(uint64_t n);          // like random.seed(n) for a non-negative integer
void seed_from_entropy();       // both streams, from the operating system
uint64_t entropy_seed();        // a fresh run seed from the operating system, below 2^48
RandomState get_state();
void set_state(const RandomState& s);

uint32_t genrand_u32();
uint64_t getrandbits(int k);    // 0 < k <= 64
double rnd();                   // uniform in [0, 1), 53 bits
double rr(double a, double b);  // a + rnd() * (b - a)
int64_t randbelow(int64_t n);   // 0 .. n-1 by rejection; n >= 1
int ri(int n);                  // 0 .. n-1
int64_t randint(int64_t a, int64_t b);  // a .. b inclusive
double gauss(double mu, double sigma);

// The effects stream.
void seed_fx(uint64_t n);
double fx_rnd();                   // uniform in [0, 1)
double fx_rr(double a, double b);  // a + fx_rnd() * (b - a)
int fx_ri(int n);                  // 0 .. n-1
double fx_gauss(double mu, double sigma);
RandomState get_fx_state();
void set_fx_state(const RandomState& s);

template <class T>
const T& choice(const std::vector<T>& v) {
    return v[static_cast<size_t>(randbelow(static_cast<int64_t>(v.size())))];
}

template <class T>
void shuffle(std::vector<T>& v) {
    for (size_t i = v.size(); i-- > 1;) {
        size_t j = static_cast<size_t>(randbelow(static_cast<int64_t>(i + 1)));
        std::swap(v[i], v[j]);
    }
}

// k distinct elements in selection order (Python's pool or set method, chosen as it does).
std::vector<size_t> sample_indices(size_t n, size_t k);

template <class T>
std::vector<T> sample(const std::vector<T>& v, size_t k) {
    std::vector<T> out;
    for (size_t i : sample_indices(v.size(), k)) out.push_back(v[i]);
    return out;
}

}  // namespace mv
