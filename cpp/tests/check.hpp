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

// The processor levels this machine can run, lowest first: the routes' baseline
// copies are what a processor without AVX2 takes, so each is tested here too.
inline std::vector<SimdLevel> simd_levels() {
    const SimdLevel top = detail::probe_simd_level();
    std::vector<SimdLevel> v{SimdLevel::Scalar};
    if (top != SimdLevel::Scalar) v.push_back(SimdLevel::Avx2);
    if (top == SimdLevel::Avx512) v.push_back(SimdLevel::Avx512);
    return v;
}
}  // namespace qx::test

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
