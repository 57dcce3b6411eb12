/*
 * Pins the random generator to python3's sequences, value for value, across uniform draws, bits,
 * ranges, shuffling, sampling and gauss. The functions share one global state, so a call's result
 * depends on the seed and on each draw made since. The remaining tests cover sampling without
 * repeats, and saving, restoring and reseeding that state, including the second gauss value held
 * back between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/random.h"

namespace {

// Expected values printed by python3's `random` module (3.11) with 17 significant digits, so the
// doubles compare exactly. Each row draws in this order from a fresh seed.
struct Golden {
    uint64_t seed;
    double rnd[5];
    // 53 bits need more than one 32-bit word, so this also pins the order in which words are
    // joined.
    uint64_t bits[3];      // getrandbits(7), (32), (53)
    // In python3 randbelow(1) still draws bits until it gets 0. Returning 0 without drawing would
    // give the right value here but shift the ones after it.
    int64_t below[3];      // randbelow(1), (10), (2**31)
    int64_t randint_m3_3;  // randint(-3, 3)
    char choice7;          // choice("abcdefg")
    int shuffled[10];      // shuffle(range(10))
    // python3's sample chooses its method by size: the pool serves up to 21 items for k up to 5,
    // and up to 85 for k = 8. So 60 items with k = 8 use the pool and 100 use the set. The two
    // methods consume draws differently, so both need rows.
    size_t s30[2];         // sample(range(30), 2): set method
    size_t s100[8];        // sample(range(100), 8): set method
    size_t s1000[7];       // sample(range(1000), 7): set method
    size_t s20[5];         // sample(range(20), 5): pool method
    size_t s60[8];         // sample(range(60), 8): pool method
    double gauss01[3];     // gauss(0, 1) x3
    // gauss makes values in pairs, so the three calls before this one use up one pair and the
    // first half of another. The held value is a standard normal that is scaled on use: for seed
    // 0, (2.9412 - 5.28) / 2.4 is about -0.9745.
    double gauss_528;      // gauss(5.28, 2.4), from the cached second value
    double next_rnd;       // one more rnd(): pins the number of draws made above
};

// The last seed is 2^40 + 5; cut down to 32 bits it would become 5 and give another sequence.
const Golden GOLDEN[] = {
    {0ull,
     {0.84442185152504812, 0.75795440294030247, 0.420571580830845, 0.25891675029296335, 0.51127472136860852},
     {51ull, 3943786419ull, 7474650915735097ull},
     {0, 7, 1537810351},
     1, 'b',
     {6, 5, 3, 9, 7, 0, 1, 4, 2, 8},
     {9, 3},
     {93, 9, 87, 42, 60, 71, 12, 45},
     {444, 323, 625, 655, 934, 209, 989},
     {17, 15, 14, 16, 8},
     {3, 51, 35, 0, 5, 46, 53, 25},
     {-0.43336689417060675, -1.6990797396430815, -0.97124816301832928},
     2.941204661785882, 0.82806327840389882},
    {1ull,
     {0.13436424411240122, 0.84743373693723267, 0.76377461897661403, 0.2550690257394217, 0.49543508709194095},
     {57ull, 2028277857ull, 3419269212589083ull},
     {0, 1, 2095328386},
     -3, 'g',
     {8, 7, 4, 1, 2, 3, 5, 0, 9, 6},
     {28, 10},
     {3, 2, 83, 69, 1, 48, 87, 27},
     {992, 432, 743, 29, 540, 227, 782},
     {14, 15, 17, 7, 11},
     {14, 43, 59, 48, 29, 18, 1, 26},
     {0.6667764386256495, -1.0868846121744795, -0.40166026007401889},
     4.0799314345143163, 0.99254341217606512},
    {42ull,
     {0.63942679845788375, 0.025010755222666936, 0.27502931836911926, 0.22321073814882275, 0.7364712141640124},
     {86ull, 3181143731ull, 4912226647794000ull},
     {0, 9, 1812140441},
     -3, 'a',
     {5, 7, 2, 9, 0, 6, 4, 8, 3, 1},
     {7, 14},
     {75, 35, 0, 97, 20, 89, 54, 43},
     {284, 159, 220, 980, 781, 344, 104},
     {2, 12, 3, 11, 16},
     {38, 16, 51, 2, 46, 29, 34, 7},
     {0.96148907253028748, -0.16397600160638504, -1.7810258028555621},
     3.8302945891298688, 0.61851975236424606},
    {123456789ull,
     {0.64140061618587263, 0.54218926809694945, 0.99317506628327212, 0.84325213668691656, 0.81173392833794056},
     {50ull, 4243427338ull, 2737010588874504ull},
     {0, 6, 1507641727},
     3, 'd',
     {1, 6, 9, 2, 0, 4, 5, 3, 8, 7},
     {0, 23},
     {79, 18, 94, 40, 86, 59, 75, 38},
     {649, 968, 91, 290, 320, 384, 685},
     {1, 0, 3, 13, 2},
     {1, 38, 33, 19, 28, 25, 7, 47},
     {-0.17496564304754611, 0.062025440857218464, -0.49524690619696748},
     8.6171125519123102, 0.94902470130935668},
    {1099511627781ull,
     {0.50438029704184428, 0.26860443997232819, 0.9257865475671585, 0.53095923929245203, 0.81796432163020016},
     {100ull, 4106636376ull, 6851498942250758ull},
     {0, 2, 341540259},
     3, 'g',
     {6, 4, 7, 0, 8, 5, 1, 9, 3, 2},
     {14, 29},
     {7, 14, 54, 5, 42, 99, 56, 36},
     {133, 724, 97, 834, 180, 681, 346},
     {1, 7, 14, 3, 4},
     {50, 35, 14, 39, 8, 56, 37, 29},
     {2.0944290859648937, 1.5322691091247702, -0.85147445445180214},
     1.6396329892935011, 0.73261228248322297}
};

// K is deduced from the array's type, so the lengths stated in Golden are not repeated at the
// calls.
template <size_t K>
std::vector<size_t> vec(const size_t (&a)[K]) {
    return std::vector<size_t>(a, a + K);
}

TEST(Random, MatchesReferenceSequences) {
    // The calls must keep the order in which the reference values were drawn. One draw too many or
    // too few spoils the values after it, so the first mismatch of a seed is the one to look into.
    for (const Golden& g : GOLDEN) {
        SCOPED_TRACE("seed " + std::to_string(g.seed));
        mv::seed(g.seed);
        for (double expected : g.rnd) EXPECT_EQ(mv::rnd(), expected);
        EXPECT_EQ(mv::getrandbits(7), g.bits[0]);
        EXPECT_EQ(mv::getrandbits(32), g.bits[1]);
        EXPECT_EQ(mv::getrandbits(53), g.bits[2]);
        EXPECT_EQ(mv::randbelow(1), g.below[0]);
        EXPECT_EQ(mv::randbelow(10), g.below[1]);
        EXPECT_EQ(mv::randbelow(int64_t{1} << 31), g.below[2]);
        EXPECT_EQ(mv::randint(-3, 3), g.randint_m3_3);
        EXPECT_EQ(mv::choice(std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}), g.choice7);
        std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        mv::shuffle(v);
        EXPECT_EQ(v, std::vector<int>(g.shuffled, g.shuffled + 10));
        EXPECT_EQ(mv::sample_indices(30, 2), vec(g.s30));
        EXPECT_EQ(mv::sample_indices(100, 8), vec(g.s100));
        EXPECT_EQ(mv::sample_indices(1000, 7), vec(g.s1000));
        EXPECT_EQ(mv::sample_indices(20, 5), vec(g.s20));
        EXPECT_EQ(mv::sample_indices(60, 8), vec(g.s60));
        for (double expected : g.gauss01) EXPECT_EQ(mv::gauss(0.0, 1.0), expected);
        EXPECT_EQ(mv::gauss(5.28, 2.4), g.gauss_528);
        EXPECT_EQ(mv::rnd(), g.next_rnd);
    }
}

TEST(Random, SampleKeepsSelectionOrderAndDistinctness) {
    mv::seed(7);
    std::vector<int> src{10, 11, 12, 13, 14, 15};
    std::vector<int> all = mv::sample(src, 6);
    // Taking 6 of 6 and sorting must give the source back; a repeated item would push another one
    // out.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, src);
    EXPECT_TRUE(mv::sample(src, 0).empty());
}

TEST(Random, StateRestoreReplaysIncludingPendingGauss) {
    mv::seed(99);
    mv::gauss(0.0, 1.0);  // leaves the second value of the pair cached
    mv::RandomState saved = mv::get_state();
    // Without a pending value the rest of the test would pass even if restoring ignored it.
    ASSERT_TRUE(saved.has_gauss);
    // Uses the cached value and draws nothing new. If restoring lost the cache, the replay would
    // have to draw a fresh pair, changing this value and shifting the two draws after it.
    double g = mv::gauss(0.0, 1.0);
    double a = mv::rnd();
    uint64_t b = mv::getrandbits(40);

    mv::seed(12345);  // disturb: new words and no cached gauss
    mv::rnd();
    mv::set_state(saved);
    EXPECT_EQ(mv::gauss(0.0, 1.0), g);
    EXPECT_EQ(mv::rnd(), a);
    EXPECT_EQ(mv::getrandbits(40), b);
}

TEST(Random, SeedDropsCachedGauss) {
    mv::seed(5);
    double first = mv::gauss(0.0, 1.0);
    mv::seed(5);
    EXPECT_EQ(mv::gauss(0.0, 1.0), first);  // a stale cached value would differ
}

}  // namespace
