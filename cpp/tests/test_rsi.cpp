// Native tests of the RSI batch paths: the exact shortcut at both compiled
// forms against the per-element step, the blocked fast kernels at the scalar
// and AVX2 levels, their fallbacks (subnormal averages among them) and the
// state they leave behind; and the reset of the CMO window.
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/base/cmo.hpp"
#include "indicators/base/rsi.hpp"

using namespace qx;
using qx::test::walk;
using qx::test::all_same;
using qx::test::same_bits;

namespace {

RsiState fresh(std::uint64_t period) { return std::move(rsi_state_new(period)).value(); }

std::vector<double> per_element(RsiState& s, const std::vector<double>& in) {
    std::vector<double> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto v = rsi_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    return out;
}

bool same_state(const RsiState& a, const RsiState& b) {
    return a.has_prev == b.has_prev && a.seeded == b.seeded && same_bits(a.prev, b.prev) &&
           same_bits(a.avg_gain, b.avg_gain) && same_bits(a.avg_loss, b.avg_loss) &&
           a.last_output.has_value() == b.last_output.has_value() &&
           (!a.last_output || same_bits(*a.last_output, *b.last_output)) && a.seed_gains == b.seed_gains &&
           a.seed_losses == b.seed_losses;
}

std::vector<double> run_batch(RsiState& s, const std::vector<double>& in, bool fast) {
    std::vector<double> out(in.size());
    if (fast)
        rsi_batch_fast(s, in, out);
    else
        rsi_batch(s, in, out);
    return out;
}

// The exact shortcut is the step, bit for bit, at both levels.
void exact_shortcut_matches_step(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    for (std::uint64_t p : {1u, 2u, 3u, 14u, 100u}) {
        for (std::size_t n : {std::size_t(p + 1), std::size_t(p + 2), std::size_t(1000), std::size_t(5003)}) {
            auto in = walk(n, p * 7 + n);
            RsiState a = fresh(p), b = fresh(p);
            auto ref = per_element(a, in);
            auto got = run_batch(b, in, false);
            QX_CHECK(all_same(ref, got));
            QX_CHECK(same_state(a, b));
        }
    }
}

// Largest difference of the fast kernel from the exact batch after the seed row.
double fast_vs_exact(SimdLevel level, std::uint64_t p, const std::vector<double>& in, RsiState* left = nullptr) {
    const qx::test::SimdLevelGuard forced(level);
    RsiState a = fresh(p), b = fresh(p);
    auto ref = run_batch(a, in, false);
    auto got = run_batch(b, in, true);
    for (std::size_t i = 0; i < p; ++i) QX_CHECK(std::isnan(got[i]));
    QX_CHECK(same_bits(ref[p], got[p]));  // same seed
    double worst = 0.0;
    for (std::size_t i = p; i < in.size(); ++i) worst = std::fmax(worst, std::fabs(ref[i] - got[i]));
    // Written back: the stream continues from the kernel's averages.
    QX_CHECK(b.seeded && b.has_prev && same_bits(b.prev, in.back()));
    QX_CHECK(b.last_output && same_bits(*b.last_output, got.back()));
    QX_CHECK(b.seed_gains == a.seed_gains && b.seed_losses == a.seed_losses);
    QX_CHECK_NEAR(b.avg_gain, a.avg_gain, 1e-12 * (1.0 + std::fabs(a.avg_gain)));
    QX_CHECK_NEAR(b.avg_loss, a.avg_loss, 1e-12 * (1.0 + std::fabs(a.avg_loss)));
    if (left) *left = std::move(b);
    return worst;
}

void fast_kernels_within_tolerance() {
    double worst = 0.0;
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        for (std::uint64_t p : {1u, 2u, 7u, 14u, 100u}) {
            // Lengths around chunk (512) and group (8) boundaries.
            for (std::size_t extra : {0u, 1u, 7u, 8u, 9u, 511u, 512u, 513u, 1031u, 20000u}) {
                auto in = walk(p + 1 + extra, p * 31 + extra);
                worst = std::fmax(worst, fast_vs_exact(level, p, in));
            }
        }
    }
    QX_CHECK(worst <= 1e-9);
    std::printf("rsi fast kernels: largest |fast - batch| = %.3g\n", worst);
}

// The two kernels are separate code: compare them directly, and the scalar
// kernel natively as well as on whatever level the machine has.
void scalar_and_avx2_kernels_agree() {
    if (!qx::test::runs(SimdLevel::Avx2)) return;
    auto in = walk(100000, 99, 50.0, 0.5);
    RsiState s_state, v_state;
    fast_vs_exact(SimdLevel::Scalar, 14, in, &s_state);
    fast_vs_exact(SimdLevel::Avx2, 14, in, &v_state);
    RsiState a = fresh(14), b = fresh(14);
    std::vector<double> s_out, v_out;
    {
        const qx::test::SimdLevelGuard forced(SimdLevel::Scalar);
        s_out = run_batch(a, in, true);
    }
    {
        const qx::test::SimdLevelGuard forced(SimdLevel::Avx2);
        v_out = run_batch(b, in, true);
    }
    for (std::size_t i = 14; i < in.size(); ++i) QX_CHECK_NEAR(s_out[i], v_out[i], 1e-10);
    QX_CHECK_NEAR(s_state.avg_gain, v_state.avg_gain, 1e-12);
}

// Ineligible calls give exactly batch (at the level in force): not fresh, too
// short, NaN, > 1e100.
void fast_fallbacks() {
    auto in = walk(3000, 5);
    {
        auto bad = in;
        bad[1700] = std::numeric_limits<double>::quiet_NaN();
        RsiState a = fresh(14), b = fresh(14);
        QX_CHECK(all_same(run_batch(a, bad, false), run_batch(b, bad, true)));
        QX_CHECK(same_state(a, b));
    }
    {
        auto big = in;
        big[2999] = 1e101;  // finite: batch still takes its own shortcut
        RsiState a = fresh(14), b = fresh(14);
        QX_CHECK(all_same(run_batch(a, big, false), run_batch(b, big, true)));
        QX_CHECK(same_state(a, b));
    }
    {
        std::vector<double> short_in(in.begin(), in.begin() + 14);
        RsiState a = fresh(14), b = fresh(14);
        QX_CHECK(all_same(run_batch(a, short_in, false), run_batch(b, short_in, true)));
        QX_CHECK(same_state(a, b));
    }
    {
        RsiState a = fresh(14), b = fresh(14);
        rsi_update(a, 100.0);
        rsi_update(b, 100.0);
        QX_CHECK(all_same(run_batch(a, in, false), run_batch(b, in, true)));
        QX_CHECK(same_state(a, b));
    }
}

// Exactly period + 1 values: one output, equal to batch's.
void fast_minimal_length() {
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(level);
        auto in = walk(15, 3);
        RsiState a = fresh(14), b = fresh(14);
        QX_CHECK(all_same(run_batch(a, in, false), run_batch(b, in, true)));
        QX_CHECK(same_state(a, b));
    }
}

// Averages that decay below the normal range (a tiny move, or a long flat
// stretch after a spike) keep only a few significant bits: the kernels then
// give way to the exact path, at both levels, so batch_fast is batch bit for
// bit there instead of reaching the midpoint rows apart from it.
void fast_meets_subnormal_averages() {
    std::vector<double> tiny{0.0, 0.0, 0.0, 1e-300};
    tiny.resize(304, 0.0);
    std::vector<double> spike = walk(300, 21);
    spike.push_back(1e15);
    spike.resize(spike.size() + 12000, 100.0);
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(level);
        for (const auto* in : {&tiny, &spike}) {
            for (std::uint64_t p : {3u, 14u}) {
                RsiState a = fresh(p), b = fresh(p);
                const auto ref = run_batch(a, *in, false);
                const auto got = run_batch(b, *in, true);
                QX_CHECK(all_same(ref, got));
                QX_CHECK(same_state(a, b));
            }
        }
        RsiState a = fresh(3);
        QX_CHECK(run_batch(a, tiny, true)[135] == 50.0);
    }
}

// Reset empties the CMO window and its sums but keeps the reservation (the
// values themselves are checked from Python against a reference).
void cmo_reset_keeps_the_window() {
    CmoState s = std::move(cmo_state_new(5)).value();
    for (double x : walk(200, 11)) cmo_update(s, x);
    QX_CHECK(s.value && s.window.size() == 5);
    s.reset();
    QX_CHECK(!s.value && s.window.size() == 0 && s.window.capacity() == 5 && s.sum_gain == 0.0);
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) exact_shortcut_matches_step(level);
    fast_kernels_within_tolerance();
    scalar_and_avx2_kernels_agree();
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(level);
        fast_fallbacks();
    }
    fast_minimal_length();
    fast_meets_subnormal_averages();
    cmo_reset_keeps_the_window();
    QX_TEST_MAIN_END();
}
