// Minimal assertions for the native test programs.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/simd.hpp"

namespace qx::test {
inline int failures = 0;
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal length and every element bit for bit the same; the first difference
// is printed.
inline bool all_same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        std::fprintf(stderr, "  lengths differ: %zu vs %zu\n", a.size(), b.size());
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) {
            std::fprintf(stderr, "  first difference at %zu: %.17g vs %.17g\n", i, a[i], b[i]);
            return false;
        }
    return true;
}

// A Gaussian random walk of n values, reproducible from its seed.
inline std::vector<double> walk(std::size_t n, std::uint64_t seed, double start = 100.0, double step = 1.0) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> dist(0.0, step);
    std::vector<double> v(n);
    double x = start;
    for (auto& e : v) {
        x += dist(rng);
        e = x;
    }
    return v;
}

// The processor levels, from the library's own probe. A kernel of a level the
// processor lacks dies on its first instruction, so a test forces only the
// levels listed here, each through a SimdLevelGuard. The lower levels are what
// users of processors without AVX-512 or without AVX2 get: besides forcing
// them here, CI runs these programs under emulated processors of both kinds
// (scripts/emulated_tests.sh), where the probe itself gives those levels.

// The level this processor runs, probed once.
inline SimdLevel probed_level() {
    static const SimdLevel level = detail::probe_simd_level();
    return level;
}

// Whether this processor runs the kernels of `level`.
inline bool runs(SimdLevel level) { return level <= probed_level(); }

// The levels this processor runs, lowest first, up to `highest` (for routes
// with kernels at some levels only, such as {Scalar, Avx2}). With
// QX_TEST_LEVELS=top, only the last of them: under an emulated processor the
// lower levels are the same instructions another emulated model already runs
// as its own, at a fraction of the cost.
inline std::vector<SimdLevel> simd_levels(SimdLevel highest = SimdLevel::Avx512) {
    std::vector<SimdLevel> v;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512})
        if (level <= highest && runs(level)) v.push_back(level);
    const char* only = std::getenv("QX_TEST_LEVELS");
    if (only && std::strcmp(only, "top") == 0) v.erase(v.begin(), v.end() - 1);
    return v;
}

// Randomised rounds to run: `n`, or a quarter of them (at least one) with
// QX_TEST_LEVELS=top, the emulated runs, which repeat at the emulated level
// what the native run has already covered at full count: an emulator runs
// vector code many times slower, and CI has a time budget.
inline int rounds(int n) {
    const char* only = std::getenv("QX_TEST_LEVELS");
    if (only && std::strcmp(only, "top") == 0) return n / 4 > 0 ? n / 4 : 1;
    return n;
}

// Forces `level` while it lives, then puts back the level in force before it
// (the probed one, outside any other guard). A level above the probe stops
// the program at once with its name instead of an illegal instruction.
class SimdLevelGuard {
public:
    explicit SimdLevelGuard(SimdLevel level) : before_(simd_level()) {
        if (!runs(level)) {
            std::fprintf(stderr, "a test forces SIMD level %d, above this processor's level %d\n",
                         static_cast<int>(level), static_cast<int>(probed_level()));
            std::abort();
        }
        simd_level_override_for_tests(level);
    }
    ~SimdLevelGuard() { simd_level_override_for_tests(before_); }
    SimdLevelGuard(const SimdLevelGuard&) = delete;
    SimdLevelGuard& operator=(const SimdLevelGuard&) = delete;

private:
    SimdLevel before_;
};
}  // namespace qx::test

// Only the guard forces a level: a direct call in a test is a compile error.
#pragma GCC poison simd_level_override_for_tests

#define QX_CHECK(cond)                                                                  \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++::qx::test::failures;                                                     \
        }                                                                               \
    } while (0)

#define QX_CHECK_NEAR(a, b, tol)                                                                   \
    do {                                                                                           \
        double qa = (a), qb = (b);                                                                 \
        if (!(std::fabs(qa - qb) <= (tol))) {                                                      \
            std::fprintf(stderr, "%s:%d: %s = %.17g vs %s = %.17g\n", __FILE__, __LINE__, #a, qa, #b, qb); \
            ++::qx::test::failures;                                                                \
        }                                                                                          \
    } while (0)

#define QX_TEST_MAIN_END()                                                     \
    do {                                                                       \
        if (::qx::test::failures) std::fprintf(stderr, "%d failures\n", ::qx::test::failures); \
        return ::qx::test::failures ? 1 : 0;                                   \
    } while (0)
