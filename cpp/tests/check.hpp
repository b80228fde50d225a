// Minimal assertions for the native test programs.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qx::test {
inline int failures = 0;
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
