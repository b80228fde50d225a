// Native tests of the MACD batch paths: the seeded shortcut against the
// per-element step, the blocked kernel at the scalar and AVX2 levels, the
// fallbacks of the fast dispatcher and the state left behind.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/macd.hpp"

using namespace qx;
using qx::test::walk;
using qx::test::all_same;
using qx::test::same_bits;

namespace {

// Takes the state by value, so the caller's state is left as it was; a row without a value is
// NO_VALUE in all three lanes, which gives the reference the batch paths are compared against.
std::vector<double> per_element(MacdState s, const std::vector<double>& in) {
    std::vector<double> out(in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto t = macd_update(s, in[i]);
        for (int j = 0; j < 3; ++j) out[3 * i + j] = t ? (*t)[j] : NO_VALUE;
    }
    return out;
}

// Builds a state through the checked constructor and unwraps it, so only valid period triples are
// passed here.
MacdState make(std::uint64_t f, std::uint64_t s, std::uint64_t g) { return macd_state_new(f, s, g).value(); }

// MACDFIX fixes the smoothing factors of its two averages.
void test_macdfix_factors() {
    MacdState fx = macdfix_state_new(9).value();
    // The factors are compared with ==, so they must be exactly these literals, not values that
    // only round close to them.
    QX_CHECK(fx.fast_ema.alpha == 0.15 && fx.fast_ema.one_minus_alpha == 0.85);
    QX_CHECK(fx.slow_ema.alpha == 0.075 && fx.slow_ema.one_minus_alpha == 0.925);
}

// The seeded shortcut gives the per-element doubles and state, at both levels.
void test_shortcut_matches_steps() {
    // The cases include periods of one, where the fast average, slow average or signal barely
    // smooth at all.
    const std::vector<std::array<std::uint64_t, 3>> cases = {{12, 26, 9}, {1, 2, 1}, {3, 7, 1}, {5, 6, 20}};
    for (auto lv : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(lv);
        for (auto [f, sl, g] : cases) {
            // The first length, sl + g - 1, is the shortest input that gives one full row; for 12,
            // 26, 9 that is 34 values.
            for (std::size_t n : {std::size_t(sl + g - 1), std::size_t(sl + g + 7), std::size_t(700)}) {
                auto in = walk(n, 7 * n + f);
                MacdState a = make(f, sl, g);
                MacdState b = make(f, sl, g);
                // The reference runs on a copy of `a`; the next line then advances `a` itself so
                // its averages can be compared with the batch's state.
                auto ref = per_element(a, in);
                for (double x : in) macd_update(a, x);
                std::vector<double> out(3 * n);
                batch_macd(b, in, out);
                QX_CHECK(all_same(out, ref));
                QX_CHECK(same_bits(a.fast_ema.value, b.fast_ema.value));
                QX_CHECK(same_bits(a.slow_ema.value, b.slow_ema.value));
                QX_CHECK(same_bits(a.signal_ema.value, b.signal_ema.value));
                // The batch must leave the state ready, and its last row's third lane must equal
                // the step's.
                QX_CHECK(b.is_ready() && (*b.last_output)[2] == (*a.last_output)[2]);
                // Both continue identically.
                for (double x : walk(50, 99)) {
                    auto ta = macd_update(a, x), tb = macd_update(b, x);
                    QX_CHECK(ta && tb && same_bits((*ta)[1], (*tb)[1]));
                }
            }
        }
        // MACDFIX states go through the same batch and must also match the steps.
        MacdState fx1 = macdfix_state_new(9).value(), fx2 = macdfix_state_new(9).value();
        auto in = walk(300, 5);
        auto ref = per_element(fx1, in);
        std::vector<double> out(900);
        batch_macd(fx2, in, out);
        QX_CHECK(all_same(out, ref));
    }
}

// Ineligible shortcut inputs still equal the steps (NaN inside, 1e301, not fresh).
void test_exact_fallbacks() {
    auto in = walk(200, 3);
    // A NaN at input 5 lands in rows 15 to 17 of the three-lane output, which the check below
    // expects to be NaN.
    in[5] = NO_VALUE;
    MacdState a = make(12, 26, 9), b = make(12, 26, 9);
    auto ref = per_element(a, in);
    std::vector<double> out(600);
    batch_macd(b, in, out);
    QX_CHECK(all_same(out, ref));
    QX_CHECK(std::isnan(out[15]) && std::isnan(out[16]) && std::isnan(out[17]));

    in = walk(200, 4);
    in[100] = 1e301;
    MacdState c = make(12, 26, 9), d = make(12, 26, 9);
    ref = per_element(c, in);
    batch_macd(d, in, out);
    QX_CHECK(all_same(out, ref));
}

// Largest magnitude in the input, never below 1.0, so the tolerance 1e-12 * scale is at least
// 1e-12.
double scale_of(const std::vector<double>& in) {
    double m = 1.0;
    for (double x : in) m = std::fmax(m, std::fabs(x));
    return m;
}

void test_kernel_levels_and_accuracy() {
    const std::vector<std::array<std::uint64_t, 3>> cases = {{12, 26, 9}, {1, 2, 1}, {3, 7, 1}, {5, 30, 13}};
    for (auto [f, sl, g] : cases) {
        // `w` is the count of inputs up to and including the first full row; the lengths probe
        // just at, around and far beyond it.
        const std::size_t w = sl + g - 1;
        for (std::size_t n : {w, w + 1, w + 7, w + 8, w + 9, w + 512, w + 513, std::size_t(5000)}) {
            auto in = walk(n, n * 31 + g);
            // A negative zero in the middle must pass through the kernel as the steps treat it.
            in[n / 2] = -0.0;
            std::vector<std::vector<double>> outs;
            for (auto lv : qx::test::simd_levels(SimdLevel::Avx2)) {
                const qx::test::SimdLevelGuard forced(lv);
                MacdState s = make(f, sl, g);
                std::vector<double> out(3 * n);
                macd_batch_fast_into(s, in, out);
                outs.push_back(out);
                // The state continues from the kernel's final values.
                const double x = 101.5;
                // A second state is seeded by hand with the kernel's three final averages; the
                // next step of both must agree, so the kernel leaves no other state that changes
                // the next row.
                MacdState manual = make(f, sl, g);
                manual.fast_ema.value = s.fast_ema.value;
                manual.fast_ema.seeded = true;
                manual.slow_ema.value = s.slow_ema.value;
                manual.slow_ema.seeded = true;
                manual.signal_ema.value = s.signal_ema.value;
                manual.signal_ema.seeded = true;
                QX_CHECK(s.is_ready() && !s.is_fresh());
                QX_CHECK(same_bits((*s.last_output)[0], out[3 * n - 3]));
                QX_CHECK(same_bits((*s.last_output)[1], out[3 * n - 2]));
                QX_CHECK(s.fast_ema.seed_count == 0 && s.signal_ema.seed_count == 0);
                auto t1 = macd_update(s, x), t2 = macd_update(manual, x);
                QX_CHECK(t1 && t2 && same_bits((*t1)[2], (*t2)[2]));
            }
            // When both levels run, their outputs must be identical bit for bit.
            if (outs.size() == 2) QX_CHECK(all_same(outs[0], outs[1]));
            // Against the exact path: identical through the first value row, close after.
            MacdState e = make(f, sl, g);
            auto ref = per_element(e, in);
            const double tol = 1e-12 * scale_of(in);
            for (std::size_t i = 0; i < 3 * n; ++i) {
                // Rows up to and including the first full row must be bit-exact; later rows only
                // need to lie within the tolerance.
                if (i < 3 * w) {
                    QX_CHECK(same_bits(outs[0][i], ref[i]));
                } else {
                    QX_CHECK_NEAR(outs[0][i], ref[i], tol);
                }
            }
        }
    }
}

void test_fast_fallbacks() {
    auto check_equal_to_exact = [](MacdState a, std::vector<double> in) {
        // Copying `a` makes both paths start from equal states.
        MacdState b = a;
        std::vector<double> o1(3 * in.size()), o2(3 * in.size());
        macd_batch_fast_into(a, in, o1);
        batch_macd(b, in, o2);
        QX_CHECK(all_same(o1, o2));
    };
    for (auto lv : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(lv);
        // 33 values is one short of the 34 needed for the first row with 12, 26, 9.
        check_equal_to_exact(make(12, 26, 9), walk(33, 1));  // one short of the first row
        auto in = walk(1000, 2);
        in[600] = NO_VALUE;
        check_equal_to_exact(make(12, 26, 9), in);
        in = walk(1000, 3);
        // A value just above 1e100 must send the input to the exact path; 1e100 itself is eligible
        // below.
        in[10] = 1.0000000000000002e100;
        check_equal_to_exact(make(12, 26, 9), in);
        // One step in makes the state no longer fresh, which must also fall back.
        MacdState warmed = make(12, 26, 9);
        macd_update(warmed, 1.0);
        check_equal_to_exact(warmed, walk(1000, 4));
        // 1e100 itself is eligible and its first value row is exact.
        std::vector<double> big(100);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = (i % 3 == 0) ? -1e100 : 1e100;
        MacdState k = make(12, 26, 9), x = make(12, 26, 9);
        std::vector<double> o1(300), o2(300);
        macd_batch_fast_into(k, big, o1);
        batch_macd(x, big, o2);
        // Only the first 34 rows are compared, since the kernel's later rows need only be close.
        for (std::size_t i = 0; i < 3 * 34; ++i) QX_CHECK(same_bits(o1[i], o2[i]));
        // Empty input changes nothing.
        MacdState em = make(12, 26, 9);
        std::vector<double> none;
        // Empty spans must leave the state fresh.
        macd_batch_fast_into(em, none, none);
        QX_CHECK(em.is_fresh());
    }
}

}  // namespace

int main() {
    test_macdfix_factors();
    test_shortcut_matches_steps();
    test_exact_fallbacks();
    test_kernel_levels_and_accuracy();
    test_fast_fallbacks();
    QX_TEST_MAIN_END();
}
