// Native tests of the Bollinger window's batch paths: the register-resident
// exact batch against the per-value step (fresh and mid-stream states, non-
// finite values), and the chunked fast kernel at the scalar and AVX2 levels
// against the exact rows, its fallbacks and the state it rebuilds.
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "check.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/volatility/bollinger.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;
using qx::test::walk;

namespace {

BollingerState fresh(std::uint64_t p, double k = 2.0) { return std::move(bollinger_state_new(p, k)).value(); }

std::vector<double> per_value(BollingerState& s, const std::vector<double>& in) {
    std::vector<double> out(4 * in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto r = bollinger_update(s, in[i]);
        for (int j = 0; j < 4; ++j) out[4 * i + j] = r ? (*r)[j] : NO_VALUE;
    }
    return out;
}

std::vector<double> run(BollingerState& s, const std::vector<double>& in, bool fast) {
    std::vector<double> out(4 * in.size());
    if (fast)
        bollinger_batch_fast(s, in, Rows<4>{out});
    else
        bollinger_batch(s, in, Rows<4>{out});
    return out;
}

bool same_state(const BollingerState& a, const BollingerState& b) {
    if (a.head != b.head || a.filled != b.filled || a.has_pivot != b.has_pivot ||
        a.since_recentre != b.since_recentre || !same_bits(a.pivot, b.pivot) || !same_bits(a.dev_sum, b.dev_sum) ||
        !same_bits(a.dev_sq_sum, b.dev_sq_sum) || !same_bits(a.residue.carried2, b.residue.carried2) ||
        !same_bits(a.residue.floor2, b.residue.floor2))
        return false;
    for (std::size_t i = 0; i < a.filled; ++i)  // slots the window counts
        if (!same_bits(a.ring[(a.head + i) % a.period], b.ring[(b.head + i) % b.period])) return false;
    return true;
}

// The exact batch is the step, bit for bit, from any state, with non-finite
// values and re-centrings on both sides of a split.
void exact_batch_matches_step() {
    const double inf = std::numeric_limits<double>::infinity();
    for (std::uint64_t p : {1u, 2u, 3u, 5u, 20u, 64u}) {
        for (std::size_t n : {std::size_t(0), std::size_t(p - 1), std::size_t(p), std::size_t(3 * p + 1),
                              std::size_t(2000)}) {
            auto in = walk(n, 31 * p + n, 1e6, 0.5);
            for (std::size_t i = 7; i < n; i += 53) in[i] = (i % 2) ? NO_VALUE : -inf;
            BollingerState a = fresh(p, 1.5), b = fresh(p, 1.5);
            QX_CHECK(all_same(per_value(a, in), run(b, in, false)));
            QX_CHECK(same_state(a, b));
            // Continue both from the advanced state.
            auto more = walk(p + 17, p, 1e6, 0.5);
            QX_CHECK(all_same(per_value(a, more), run(b, more, false)));
            QX_CHECK(same_state(a, b));
        }
    }
    // A walk falling by orders of magnitude, where the residue rule rebuilds
    // out of rhythm (windows up to the length re-centred ahead and beyond),
    // at both levels of the blocks' packed pass.
    std::vector<double> falling = walk(3000, 9, 0.0, 0.02);
    for (std::size_t i = 0; i < falling.size(); ++i) falling[i] = 100.0 * std::exp(falling[i] - 0.08 * double(i));
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        const test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {3u, 20u, 200u, 300u}) {
            BollingerState a = fresh(p), b = fresh(p);
            QX_CHECK(all_same(per_value(a, falling), run(b, falling, false)));
            QX_CHECK(same_state(a, b));
        }
    }
}

// Largest |fast - exact| over the rows with a value, relative to the scale of
// the input; the warm-up rows must be NaN in both.
double fast_error(SimdLevel level, std::uint64_t p, const std::vector<double>& in, double k = 2.0) {
    const test::SimdLevelGuard forced(level);
    BollingerState a = fresh(p, k), b = fresh(p, k);
    auto ref = run(a, in, false);
    auto got = run(b, in, true);
    double worst = 0.0, scale = 1.0;
    for (double v : in) scale = std::fmax(scale, std::fabs(v));
    for (std::size_t i = 0; i < in.size(); ++i) {
        for (int j = 0; j < 4; ++j) {
            const double r = ref[4 * i + j], g = got[4 * i + j];
            if (i + 1 < p) {
                QX_CHECK(std::isnan(r) && std::isnan(g));
                continue;
            }
            QX_CHECK(!std::isnan(g));
            worst = std::fmax(worst, std::fabs(r - g) / scale);
        }
    }
    // The rebuilt state: a fresh window fed the last p values.
    BollingerState c = fresh(p, k);
    for (std::size_t i = in.size() - p; i < in.size(); ++i) bollinger_update(c, in[i]);
    QX_CHECK(same_state(b, c));
    QX_CHECK(b.head == 0 && b.since_recentre == 0 && b.filled == p);
    return worst;
}

// Every chunk length and tail against the exact rows, at both levels where the
// processor runs them, including periods below and above the exact re-pivot
// threshold of 16 and inputs whose level drifts far from the first pivot.
void kernels_agree_with_exact() {
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        for (std::uint64_t p : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 15u, 16u, 17u, 20u, 33u, 200u}) {
            for (std::size_t n : {std::size_t(p), std::size_t(p + 1), std::size_t(p + 3), std::size_t(4 * p + 5),
                                  std::size_t(40 * p + 7), std::size_t(20011)}) {
                auto in = walk(n, 977 * p + n, 100.0, 1.0);
                QX_CHECK(fast_error(level, p, in) < 1e-10);
            }
        }
        // A trending series moves the pivot a long way between exact re-pivots.
        std::vector<double> trend(100000);
        for (std::size_t i = 0; i < trend.size(); ++i) trend[i] = 1e4 + 0.37 * static_cast<double>(i) + std::sin(i * 0.1);
        for (std::uint64_t p : {16u, 50u, 1000u}) QX_CHECK(fast_error(level, p, trend, 0.5) < 1e-11);
        // Constant input: stddev exactly zero or a tiny rounding residue, never NaN.
        std::vector<double> flat(5000, 123.25);
        QX_CHECK(fast_error(level, 20, flat) < 1e-12);
    }
}

// The AVX2 and scalar kernels follow the same chunk schedule: they agree with
// each other to rounding (not bit for bit: their sums are blocked differently).
// A processor without AVX2 has only the one.
void levels_agree() {
    if (!test::runs(SimdLevel::Avx2)) return;
    auto in = walk(50000, 5, 1000.0, 2.0);
    for (std::uint64_t p : {3u, 20u, 128u}) {
        BollingerState a = fresh(p), b = fresh(p);
        std::vector<double> sc, av;
        {
            const test::SimdLevelGuard forced(SimdLevel::Scalar);
            sc = run(a, in, true);
        }
        {
            const test::SimdLevelGuard forced(SimdLevel::Avx2);
            av = run(b, in, true);
        }
        double worst = 0.0;
        for (std::size_t i = 4 * (p - 1); i < sc.size(); ++i) worst = std::fmax(worst, std::fabs(sc[i] - av[i]));
        QX_CHECK(worst < 1e-9);
        QX_CHECK(same_state(a, b));
    }
}

// Ineligible input takes the exact batch: rows and state identical.
void fast_falls_back() {
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        const test::SimdLevelGuard forced(level);
        const std::uint64_t p = 10;
        auto base = walk(3000, 9);
        std::vector<std::vector<double>> cases;
        cases.push_back(std::vector<double>(base.begin(), base.begin() + 9));  // shorter than the window
        auto with_nan = base;
        with_nan[2500] = NO_VALUE;  // in a later 512-block
        cases.push_back(with_nan);
        auto huge = base;
        huge[1200] = 1.0000000000000002e100;
        cases.push_back(huge);
        for (const auto& in : cases) {
            BollingerState a = fresh(p), b = fresh(p);
            QX_CHECK(all_same(run(a, in, false), run(b, in, true)));
            QX_CHECK(same_state(a, b));
        }
        // |x| = 1e100 exactly is eligible; the rows still agree to rounding.
        auto edge = base;
        edge[100] = 1e100;
        BollingerState e = fresh(p);
        auto got = run(e, edge, true);
        QX_CHECK(!std::isnan(got[4 * 2999]));
        // A state that has seen a value is not fresh.
        BollingerState c = fresh(p), d = fresh(p);
        bollinger_update(c, 1.0);
        bollinger_update(d, 1.0);
        QX_CHECK(all_same(run(c, base, false), run(d, base, true)));
        QX_CHECK(same_state(c, d));
    }
}

// A walk of prices near 100 with values a quadrillion times larger (of both
// signs), a pair of neighbours among them.
std::vector<double> spiked(std::size_t n, std::uint64_t seed) {
    auto x = walk(n, seed, 100.0, 1.0);
    for (std::size_t i : {700u, 701u, 1500u, 2100u}) x[i] *= 1e15;
    x[2600] *= -1e15;
    return x;
}

// Every row whose window holds no huge value against a fresh window fed that
// window alone, at both levels where the processor runs them: the chunks
// carried through a huge value start again from exact sums where it leaves,
// wherever that falls in a chunk.
void kernels_recover_after_spikes() {
    const auto x = spiked(3000, 17);
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        const test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {1u, 3u, 7u, 16u, 20u, 64u, 200u}) {
            BollingerState s = fresh(p);
            const auto got = run(s, x, true);
            double worst = 0.0;
            for (std::size_t r = p - 1; r < x.size(); ++r) {
                bool clean = true;
                for (std::size_t i = r + 1 - p; i <= r; ++i) clean &= std::fabs(x[i]) < 1e6;
                if (!clean) continue;
                BollingerState w = fresh(p);
                std::optional<BollingerRow> want;
                for (std::size_t i = r + 1 - p; i <= r; ++i) want = bollinger_update(w, x[i]);
                for (int j = 0; j < 4; ++j) worst = std::fmax(worst, std::fabs(got[4 * r + j] - (*want)[j]));
            }
            if (!(worst < 1e-9)) std::fprintf(stderr, "  level %d period %llu: %g\n", static_cast<int>(level),
                                              static_cast<unsigned long long>(p), worst);
            QX_CHECK(worst < 1e-9);
        }
    }
}

// Prices on a 0.01 grid that move one tick with probability 1/10 (windows
// turning flat anywhere in a chunk, often), with a huge value and a long
// flat stretch after it.
std::vector<double> tick_grid(std::size_t n, std::uint64_t seed) {
    std::vector<double> x(n);
    std::uint64_t r = seed;
    long k = 10000;
    for (std::size_t i = 0; i < n; ++i) {
        r = r * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t u = r >> 33;
        if (u % 10 == 0) k += (u / 10) % 2 ? 1 : -1;
        x[i] = static_cast<double>(k) / 100.0;
    }
    x[n / 2] = 1e15;
    for (std::size_t i = n / 2 + 1; i < n / 2 + 400; ++i) x[i] = x[n / 2 - 1];
    return x;
}

// Every row whose window is flat reads exactly flat from the kernels, at both
// levels where the processor runs them: stddev 0.0 and the three bands on
// the value. (Carried sums keep the residue of the values gone; the kernels
// start again from exact sums where the window turns flat.)
void kernels_read_flat_windows_flat() {
    const auto x = tick_grid(6000, 3);
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        const test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {2u, 3u, 5u, 10u, 16u, 20u, 64u}) {
            BollingerState s = fresh(p);
            const auto got = run(s, x, true);
            std::size_t flat_rows = 0, wrong = 0;
            for (std::size_t r = p - 1; r < x.size(); ++r) {
                bool flat = true;
                for (std::size_t i = r + 1 - p; i <= r; ++i) flat &= x[i] == x[r];
                if (!flat) continue;
                ++flat_rows;
                const double* o = &got[4 * r];
                wrong += !(o[3] == 0.0 && o[0] == x[r] && o[1] == x[r] && o[2] == x[r]);
            }
            if (wrong) std::fprintf(stderr, "  level %d period %llu: %zu of %zu flat rows\n", static_cast<int>(level),
                                    static_cast<unsigned long long>(p), wrong, flat_rows);
            QX_CHECK(flat_rows > 0 && wrong == 0);
        }
    }
}

// A walk of 8 % steps in the logarithm, which wanders over orders of
// magnitude: where the level has fallen far below the values the sums have
// carried since the pivot was last set exactly, the window's deviation is
// read from a residue unless the kernel starts again from an exact pivot at
// that row. Every row's deviation within 1e-6 of the exact one (relative),
// at both levels.
void kernels_owe_exact_pivots_where_the_level_falls() {
    std::vector<double> x = walk(30000, 3, std::log(100.0), 0.08);
    for (double& v : x) v = std::exp(v);
    for (SimdLevel level : test::simd_levels(SimdLevel::Avx2)) {
        const test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {64u, 511u}) {
            BollingerState e = fresh(p), f = fresh(p);
            const auto want = run(e, x, false);
            const auto got = run(f, x, true);
            double worst = 0.0;
            for (std::size_t r = p - 1; r < x.size(); ++r)
                worst = std::fmax(worst, std::fabs(got[4 * r + 3] - want[4 * r + 3]) / want[4 * r + 3]);
            if (!(worst < 1e-6)) std::fprintf(stderr, "  level %d period %llu: %g\n", static_cast<int>(level),
                                              static_cast<unsigned long long>(p), worst);
            QX_CHECK(worst < 1e-6);
        }
    }
}

}  // namespace

int main() {
    exact_batch_matches_step();
    kernels_agree_with_exact();
    levels_agree();
    fast_falls_back();
    kernels_recover_after_spikes();
    kernels_read_flat_windows_flat();
    kernels_owe_exact_pivots_where_the_level_falls();
    QX_TEST_MAIN_END();
}
