#pragma once
// The game's one random stream: MT19937 with helpers that follow the documented algorithms
// of Python's `random` module, so results are bit-identical on every platform and compiler
// (never the <random> distributions, whose algorithms differ between standard libraries).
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
