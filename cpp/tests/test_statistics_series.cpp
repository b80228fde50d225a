// The skewness batch at every processor level: each block kernel against the
// exact step, the kernels against each other, the fallbacks to the exact
// path and the state left behind. The window statistics' lane routes and the
// two-sum blocks against their steps at every level.
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "check.hpp"
#include "core/fast_batch.hpp"
#include "core/scratch.hpp"
#include "indicators/statistics/order_statistics.hpp"
#include "indicators/statistics/rolling_moments.hpp"
#include "indicators/statistics/shape_measures.hpp"

using namespace qx;
using namespace qx::test;

namespace {

std::vector<double> exact(std::size_t period, const std::vector<double>& x) {
    HigherMomentState s = skewness_state_new(period).value();
    std::vector<double> out(x.size());
    skewness_batch(s, x, out);
    return out;
}

std::vector<double> blocked(std::size_t period, const std::vector<double>& x, detail::SkewBlockKernel k) {
    std::vector<double> out(x.size());
    std::vector<double> scratch(6 * period);
    detail::skewness_blocked(x.data(), x.size(), period, scratch.data(), out.data(), k);
    return out;
}

double largest_gap(const std::vector<double>& a, const std::vector<double>& b, std::size_t from) {
    double g = 0.0;
    for (std::size_t i = from; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return std::numeric_limits<double>::infinity();
        if (!std::isnan(a[i])) g = std::fmax(g, std::fabs(a[i] - b[i]));
    }
    return g;
}

// Every block length against the exact step: the kernel's tails (shorter than
// a vector), the blocks of the re-centring schedule and the last short block.

// The block kernels of the blocked skewness, with the level each needs.
struct Kernel {
    const char* name;
    detail::SkewBlockKernel fn;
    SimdLevel needs;
};
const Kernel kernels[] = {{"scalar", detail::skewness_block_scalar, SimdLevel::Scalar},
                          {"avx2", detail::skewness_block_avx2, SimdLevel::Avx2},
                          {"avx512", detail::skewness_block_avx512, SimdLevel::Avx512}};

void kernels_against_exact() {
    for (std::size_t period : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 100u}) {
        for (std::size_t len : {period, period + 1, 3 * period + 5, 40 * period + 3, std::size_t{5000}}) {
            const std::vector<double> x = walk(len, 11 + period + len, 250.0, 1.5);
            const std::vector<double> want = exact(period, x);
            std::vector<double> scalar;
            for (const Kernel& k : kernels) {
                if (!runs(k.needs)) continue;
                const std::vector<double> got = blocked(period, x, k.fn);
                for (std::size_t i = 0; i + 1 < period && i < len; ++i) QX_CHECK(std::isnan(got[i]));
                const double gap = largest_gap(got, want, period - 1);
                // Skewness is scale-free; short windows of nearly equal values
                // amplify the rounding of the sums most.
                if (!(gap < 1e-7)) std::fprintf(stderr, "  %s period %zu len %zu: gap %g\n", k.name, period, len, gap);
                QX_CHECK(gap < 1e-7);
                if (scalar.empty())
                    scalar = got;
                else
                    QX_CHECK(largest_gap(got, scalar, period - 1) < 1e-10);
            }
        }
    }
}

// A constant stretch and runs of equal values give 0 at every level.
void flat_windows_at_every_level() {
    std::vector<double> x;
    for (int r = 0; r < 200; ++r)
        for (int k = 0; k < 3 + r % 11; ++k) x.push_back(0.1 * (r % 7) + 0.1);
    for (SimdLevel lv : simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (std::size_t period : {3u, 4u, 6u, 9u}) {
            HigherMomentState s = skewness_state_new(period).value();
            std::vector<double> out(x.size());
            skewness_batch_fast(s, x, out);
            const std::vector<double> want = exact(period, x);
            std::size_t run = 1;
            for (std::size_t i = 1; i < x.size(); ++i) {
                run = x[i] == x[i - 1] ? run + 1 : 1;
                if (run >= period) QX_CHECK(out[i] == 0.0 && want[i] == 0.0);
            }
            QX_CHECK(largest_gap(out, want, period - 1) < 1e-7);
        }
    }
}

// Every row whose window holds no huge value against the exact step fed that
// window alone, at each level, through the dispatcher and through each block
// kernel given the rows where a huge value leaves: the blocks start again
// from sums taken afresh there, wherever that falls in a block.
void kernels_recover_after_spikes() {
    std::vector<double> x = walk(3000, 23, 100.0, 1.0);
    for (std::size_t i : {700u, 701u, 1500u, 2100u}) x[i] *= 1e15;
    x[2600] *= -1e15;
    for (std::size_t period : {3u, 15u, 16u, 20u, 48u, 64u, 200u}) {
        // The exact value of every clean window, from a fresh state.
        std::vector<double> want(x.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t r = period - 1; r < x.size(); ++r) {
            bool clean = true;
            for (std::size_t i = r + 1 - period; i <= r; ++i) clean &= std::fabs(x[i]) < 1e6;
            if (!clean) continue;
            HigherMomentState w = skewness_state_new(period).value();
            for (std::size_t i = r + 1 - period; i <= r; ++i) want[r] = skewness_update(w, x[i]).value_or(want[r]);
        }
        const auto check = [&](const std::vector<double>& got, const char* what) {
            double gap = 0.0;
            for (std::size_t r = period - 1; r < x.size(); ++r)
                if (!std::isnan(want[r])) gap = std::fmax(gap, std::fabs(got[r] - want[r]));
            if (!(gap < 1e-7)) std::fprintf(stderr, "  %s period %zu: gap %g\n", what, period, gap);
            QX_CHECK(gap < 1e-7);
        };
        const std::vector<std::size_t> restarts = dominant_evictions(x.data(), x.size(), period);
        for (const auto& k : kernels) {
            if (!runs(k.needs)) continue;
            std::vector<double> out(x.size());
            std::vector<double> scratch(6 * period);
            detail::skewness_blocked(x.data(), x.size(), period, scratch.data(), out.data(), k.fn, restarts);
            check(out, "block kernel");
        }
        for (SimdLevel lv : simd_levels()) {
            const qx::test::SimdLevelGuard forced(lv);
            HigherMomentState s = skewness_state_new(period).value();
            std::vector<double> out(x.size());
            skewness_batch_fast(s, x, out);
            check(out, "dispatcher");
        }
    }
}

// A walk with flat stretches: windows holding one or a few values other than
// the rest, right after a walk has passed through the sums. Each kernel,
// given the rows where those values collapse the variance, reads the
// skewness a fresh state fed the window reads, to 1e-7 (skewness is
// scale-free: the rounding the sums carried from the walk would otherwise
// show at full size).
void kernels_read_nearly_flat_windows() {
    const std::vector<double> steps = walk(6000, 31, 100.0, 1.0);
    std::vector<double> x;
    for (std::size_t k = 0, at = 0; x.size() < 3000; ++k) {
        for (std::size_t i = 0; i < 20 + (k * 37) % 130; ++i) x.push_back(std::round(steps[at++] * 1e4) / 1e4);
        x.insert(x.end(), 20 + (k * 91) % 280, x.back());
    }
    x.resize(3000);
    for (std::size_t period : {5u, 15u, 20u, 64u}) {
        std::vector<double> want(x.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t r = period - 1; r < x.size(); ++r) {
            HigherMomentState w = skewness_state_new(period).value();
            for (std::size_t i = r + 1 - period; i <= r; ++i) want[r] = skewness_update(w, x[i]).value_or(want[r]);
        }
        for (const auto& k : kernels) {
            if (!runs(k.needs)) continue;
            std::vector<double> out(x.size());
            std::vector<double> scratch(6 * period);
            detail::skewness_blocked(x.data(), x.size(), period, scratch.data(), out.data(), k.fn);
            double gap = 0.0;
            for (std::size_t r = period - 1; r < x.size(); ++r)
                gap = std::fmax(gap, std::fabs(out[r] - want[r]) / std::fmax(1.0, std::fabs(want[r])));
            if (!(gap < 1e-7)) std::fprintf(stderr, "  nearly flat, period %zu: gap %g\n", period, gap);
            QX_CHECK(gap < 1e-7);
        }
    }
}

// Walks whose windows' variance narrows far below the terms the sums carried
// since they were summed afresh, although no value leaving dwarfs the window:
// a 1 % walk about 100 where one price in twenty is a zero print, and a
// 0.1 % walk under a window of three. Each block kernel, and the dispatcher
// at each level, reads every row within 1e-12 of the input's magnitude of a
// fresh state fed the window (the contract's allowance for the kernel).
void kernels_owe_fresh_sums_where_the_variance_narrows() {
    std::vector<double> zeros = walk(1025, 5, 0.0, 0.01);
    std::uint64_t r = 5;
    for (double& v : zeros) {
        r = r * 6364136223846793005ULL + 1442695040888963407ULL;
        v = (r >> 33) % 20 == 0 ? 0.0 : 100.0 * std::exp(v);
    }
    std::vector<double> fine = walk(3000, 2, 0.0, 0.001);
    for (double& v : fine) v = 100.0 * std::exp(v);
    const struct {
        const std::vector<double>* x;
        std::size_t period;
    } cases[] = {{&zeros, 20}, {&zeros, 64}, {&fine, 3}, {&fine, 5}};
    for (const auto& c : cases) {
        const std::vector<double>& x = *c.x;
        const std::size_t period = c.period;
        double scale = 1.0;
        for (double v : x) scale = std::fmax(scale, std::fabs(v));
        std::vector<double> want(x.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t t = period - 1; t < x.size(); ++t) {
            HigherMomentState w = skewness_state_new(period).value();
            for (std::size_t i = t + 1 - period; i <= t; ++i) want[t] = skewness_update(w, x[i]).value_or(want[t]);
        }
        const auto check = [&](const std::vector<double>& got, const char* what) {
            const double gap = largest_gap(got, want, period - 1);
            if (!(gap <= 1e-12 * scale)) std::fprintf(stderr, "  %s period %zu: gap %g\n", what, period, gap);
            QX_CHECK(gap <= 1e-12 * scale);
        };
        for (const auto& k : kernels)
            if (runs(k.needs)) check(blocked(period, x, k.fn), "block kernel");
        for (SimdLevel lv : simd_levels()) {
            const qx::test::SimdLevelGuard forced(lv);
            HigherMomentState s = skewness_state_new(period).value();
            std::vector<double> out(x.size());
            skewness_batch_fast(s, x, out);
            check(out, "dispatcher");
        }
    }
}

// batch_fast at each level: the kernel for a fresh state, the exact path bit
// for bit otherwise, and in both cases the state the exact path would leave
// (the kernel's: the last `period` inputs replayed from a reset).
void dispatcher_at_every_level() {
    const std::size_t period = 20;
    const std::vector<double> x = walk(3000, 5, 100.0, 1.0);
    for (SimdLevel lv : simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        HigherMomentState fast = skewness_state_new(period).value();
        std::vector<double> out(x.size());
        skewness_batch_fast(fast, x, out);
        QX_CHECK(largest_gap(out, exact(period, x), period - 1) < 1e-9);
        HigherMomentState replay = skewness_state_new(period).value();
        for (std::size_t i = x.size() - period; i < x.size(); ++i) skewness_update(replay, x[i]);
        QX_CHECK(same_bits(*skewness_update(fast, 101.5), *skewness_update(replay, 101.5)));

        // Not fresh, too short, above the magnitude limit, NaN: the exact path.
        std::vector<double> big = x;
        big[1700] = 1.0000000000000002e100;
        std::vector<double> hole = x;
        hole[2999] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> shorter(x.begin(), x.begin() + period - 1);
        for (const std::vector<double>* in : {&big, &hole, &shorter}) {
            HigherMomentState a = skewness_state_new(period).value();
            HigherMomentState b = skewness_state_new(period).value();
            std::vector<double> oa(in->size()), ob(in->size());
            skewness_batch_fast(a, *in, oa);
            skewness_batch(b, *in, ob);
            QX_CHECK(all_same(oa, ob));
        }
        HigherMomentState warm = skewness_state_new(period).value();
        HigherMomentState warm2 = skewness_state_new(period).value();
        skewness_update(warm, 3.0);
        skewness_update(warm2, 3.0);
        std::vector<double> oa(x.size()), ob(x.size());
        skewness_batch_fast(warm, x, oa);
        skewness_batch(warm2, x, ob);
        QX_CHECK(all_same(oa, ob));
    }
    // The scratch buffer was borrowed for 6 * period doubles and kept.
    QX_CHECK(scratch_capacity() >= 6 * period);
}

// The window statistics' batch works four windows per vector: at every
// level (the baseline copy included) it is the per-row step, bit for bit,
// across holes, flat runs and blocks of any length.
template <class State, class Make, class Step, class Batch>
void batch_is_the_step(Make make, Step step, Batch batch) {
    std::vector<double> x = walk(5000, 21, 50.0, 2.0);
    for (std::size_t i = 700; i < 760; ++i) x[i] = 0.1 * 3.0;
    for (std::size_t i = 1500; i < 1540; ++i) x[i] = (i % 3 == 0) ? -0.0 : (i % 3 == 1 ? 0.0 : 4.0);
    x[10] = x[2001] = std::numeric_limits<double>::quiet_NaN();
    x[3000] = std::numeric_limits<double>::infinity();
    for (SimdLevel lv : simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (std::size_t len : {std::size_t{0}, std::size_t{3}, std::size_t{1029}, x.size()}) {
            const std::vector<double> in(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(len));
            State a = make(), b = make();
            std::vector<double> got(len), want(len);
            batch(a, in, got);
            for (std::size_t i = 0; i < len; ++i) {
                const std::optional<double> v = step(b, in[i]);
                want[i] = v ? *v : std::numeric_limits<double>::quiet_NaN();
            }
            QX_CHECK(all_same(got, want));
            // The state continues as the steps leave it.
            QX_CHECK(same_bits(step(a, 49.5).value_or(-1.0), step(b, 49.5).value_or(-1.0)));
        }
    }
}

}  // namespace

int main() {
    batch_is_the_step<DetrendState>([] { return standard_error_state_new(14).value(); }, standard_error_update,
                                    standard_error_batch);
    batch_is_the_step<DetrendState>([] { return detrended_std_dev_state_new(3).value(); }, detrended_std_dev_update,
                                    detrended_std_dev_batch);
    batch_is_the_step<JarqueBeraState>([] { return jarque_bera_state_new(20).value(); }, jarque_bera_update,
                                       jarque_bera_batch);
    batch_is_the_step<AutocorrelationState>([] { return autocorrelation_state_new(9, 4).value(); },
                                            autocorrelation_update, autocorrelation_batch);
    batch_is_the_step<HurstExponentState>([] { return hurst_exponent_state_new(33, 5).value(); },
                                          hurst_exponent_update, hurst_exponent_batch);
    batch_is_the_step<SampleEntropyState>([] { return sample_entropy_state_new(12, 3, 0.35).value(); },
                                          sample_entropy_update, sample_entropy_batch);
    batch_is_the_step<PercentileRankState>([] { return rolling_percentile_rank_state_new(6).value(); },
                                           rolling_percentile_rank_update, rolling_percentile_rank_batch);
    batch_is_the_step<MinMaxScalerState>([] { return rolling_min_max_state_new(5).value(); }, rolling_min_max_update,
                                         rolling_min_max_batch);
    batch_is_the_step<ShannonEntropyState>([] { return shannon_entropy_state_new(10, 4).value(); },
                                           shannon_entropy_update, shannon_entropy_batch);
    batch_is_the_step<ShannonEntropyState>([] { return shannon_entropy_state_new(7, 1500).value(); },
                                           shannon_entropy_update, shannon_entropy_batch);
    batch_is_the_step<VarianceState>([] { return variance_state_new(7).value(); }, z_score_update, z_score_batch);
    kernels_against_exact();
    flat_windows_at_every_level();
    kernels_recover_after_spikes();
    kernels_read_nearly_flat_windows();
    kernels_owe_fresh_sums_where_the_variance_narrows();
    dispatcher_at_every_level();
    QX_TEST_MAIN_END();
}
