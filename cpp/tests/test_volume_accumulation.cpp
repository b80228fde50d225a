// Native tests of the Chaikin oscillator's batches: the exact batch at every
// processor level against the per-candle step (rows and state, whole or split),
// the block kernel at every level against the plain scalar one (the same
// doubles) and against the exact batch (to rounding), the fast batch's
// fallbacks to the exact path, and the refusal of invalid columns with the
// state untouched.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Cols {
    std::vector<double> h, l, c, v;
    std::size_t size() const { return c.size(); }
    Cols slice(std::size_t a, std::size_t b) const {
        return {{h.begin() + a, h.begin() + b}, {l.begin() + a, l.begin() + b}, {c.begin() + a, c.begin() + b},
                {v.begin() + a, v.begin() + b}};
    }
};

// Valid candles around a walk, with flat stretches (high == low), zero
// volumes, closes on the high or the low, and signed zeros.
Cols candles(std::size_t n, std::uint64_t seed, double scale = 1.0) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Cols k;
    double x = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        x += step(rng);
        double hi = x + std::fabs(step(rng)), lo = x - std::fabs(step(rng));
        double c = lo + (hi - lo) * u(rng);
        double v = std::fabs(1000.0 + 300.0 * step(rng));
        switch ((i / 37) % 9) {
            case 3: hi = lo = c = x; break;  // flat
            case 5: v = (i % 2) ? 0.0 : -0.0; break;
            case 6: c = (i % 2) ? hi : lo; break;
            default: break;
        }
        k.h.push_back(hi * scale);
        k.l.push_back(lo * scale);
        k.c.push_back(c * scale);
        k.v.push_back(v);
    }
    return k;
}

ChaikinOscillatorState fresh(std::uint64_t f, std::uint64_t s) {
    return std::move(chaikin_oscillator_state_new(f, s)).value();
}

std::vector<double> per_candle(ChaikinOscillatorState& s, const Cols& k) {
    std::vector<double> out(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) {
        const auto r = chaikin_oscillator_step(s, k.h[i], k.l[i], k.c[i], k.v[i]);
        out[i] = r ? *r : NO_VALUE;
    }
    return out;
}

std::vector<double> exact(ChaikinOscillatorState& s, const Cols& k, bool* ok = nullptr) {
    std::vector<double> out(k.size(), 7.0);
    const bool r = chaikin_oscillator_batch(s, k.c, k.h, k.l, k.c, k.v, out);
    if (ok) *ok = r;
    return out;
}

std::vector<double> fast(ChaikinOscillatorState& s, const Cols& k, bool* ok = nullptr) {
    std::vector<double> out(k.size(), 7.0);
    const bool r = chaikin_oscillator_batch_fast(s, k.c, k.h, k.l, k.c, k.v, out);
    if (ok) *ok = r;
    return out;
}

// Both states give the same next values, bit for bit.
bool same_state(ChaikinOscillatorState a, ChaikinOscillatorState b) {
    const Cols more = candles(40, 99);
    return all_same(per_candle(a, more), per_candle(b, more));
}

constexpr std::size_t LENGTHS[] = {0, 1, 2, 9, 10, 11, 30, 521, 522, 1034, 2047, 2058, 4107, 9000};

void exact_batch_matches_the_step() {
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (auto [f, sl] : {std::pair{3u, 10u}, {1u, 2u}, {5u, 21u}})
            for (std::size_t n : LENGTHS) {
                const Cols k = candles(n, n * 7 + f);
                auto a = fresh(f, sl), b = fresh(f, sl);
                QX_CHECK(all_same(exact(a, k), per_candle(b, k)));
                QX_CHECK(same_state(a, b));
                // Split anywhere: the second batch continues the first.
                for (std::size_t cut : {std::size_t{1}, n / 3, n > 0 ? n - 1 : 0}) {
                    if (cut > n) continue;
                    auto c = fresh(f, sl);
                    std::vector<double> got = exact(c, k.slice(0, cut));
                    const std::vector<double> rest = exact(c, k.slice(cut, n));
                    got.insert(got.end(), rest.begin(), rest.end());
                    QX_CHECK(all_same(got, per_candle(b = fresh(f, sl), k)));
                    QX_CHECK(same_state(c, b));
                }
            }
    }
}

// The line overflows (volumes near the largest double): from there every row
// is NaN and the averages stay put, in the batch exactly as in the step.
void exact_batch_after_overflow() {
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        Cols k = candles(3000, 5);
        for (std::size_t i = 1500; i < 1504; ++i) {
            k.c[i] = k.h[i];
            k.v[i] = 1.7e308;
        }
        auto a = fresh(3, 10), b = fresh(3, 10);
        const auto got = exact(a, k);
        QX_CHECK(all_same(got, per_candle(b, k)));
        QX_CHECK(std::isnan(got[2999]));
    }
}

void kernel_levels_agree() {
    for (std::size_t m : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                          std::size_t{512}, std::size_t{513}, std::size_t{1031}, std::size_t{5000}}) {
        const Cols k = candles(m, 31 + m);
        const detail::ChaikinCarry start{123.5, -4.25, 7.0};
        std::vector<double> ref(m, 7.0);
        detail::ChaikinCarry rc = start;
        QX_CHECK(detail::chaikin_block_kernel_scalar(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), m,
                                                     ref.data(), rc, 0.5, 2.0 / 11.0, FAST_ABS_LIMIT));
        const auto check = [&](detail::ChaikinBlockKernel kern) {
            std::vector<double> got(m, 7.0);
            detail::ChaikinCarry c = start;
            QX_CHECK(kern(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), m, got.data(), c, 0.5,
                          2.0 / 11.0, FAST_ABS_LIMIT));
            QX_CHECK(all_same(got, ref));
            QX_CHECK(same_bits(c.line, rc.line) && same_bits(c.fast, rc.fast) && same_bits(c.slow, rc.slow));
        };
        if (qx::test::runs(SimdLevel::Avx2)) check(detail::chaikin_block_kernel_avx2);
        if (qx::test::runs(SimdLevel::Avx512)) check(detail::chaikin_block_kernel_avx512);

        // The exact recurrence: the copy with the hardware fma gives the same doubles.
        std::vector<double> e1(m, 7.0), e2(m, 7.0);
        detail::ChaikinCarry c1 = start, c2 = start;
        QX_CHECK(detail::chaikin_exact_rows_scalar(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), m,
                                                   e1.data(), c1, 0.5, 2.0 / 11.0, 1.7976931348623157e308));
        if (qx::test::runs(SimdLevel::Avx2)) {
            QX_CHECK(detail::chaikin_exact_rows_avx2(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), m,
                                                     e2.data(), c2, 0.5, 2.0 / 11.0, 1.7976931348623157e308));
            QX_CHECK(all_same(e1, e2));
            QX_CHECK(same_bits(c1.fast, c2.fast) && same_bits(c1.slow, c2.slow) && same_bits(c1.line, c2.line));
        }
    }
}

// The accumulation/distribution line's rows: both levels give the step's
// doubles, and a bad row fails the call with the total left alone.
void adl_rows_levels() {
    for (std::size_t m : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{13}, std::size_t{2048},
                          std::size_t{3001}}) {
        const Cols k = candles(m, 91 + m);
        std::vector<double> want(m);
        AdlState a;
        a.value = 17.25;
        for (std::size_t i = 0; i < m; ++i) want[i] = adl_update(a, k.h[i], k.l[i], k.c[i], k.v[i]);
        const auto check = [&](auto rows) {
            std::vector<double> got(m, 7.0);
            double total = 17.25;
            QX_CHECK(rows(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), m, 1.7976931348623157e308,
                          got.data(), total));
            QX_CHECK(all_same(got, want));
            QX_CHECK(same_bits(total, a.value));
            if (m > 5) {
                Cols bad = k;
                bad.v[m - 2] = NaN;
                double t2 = 17.25;
                QX_CHECK(!rows(bad.c.data(), bad.h.data(), bad.l.data(), bad.c.data(), bad.v.data(), m,
                               1.7976931348623157e308, got.data(), t2));
                QX_CHECK(t2 == 17.25);
            }
        };
        check(detail::adl_rows_scalar);
        if (qx::test::runs(SimdLevel::Avx2)) check(detail::adl_rows_avx2);
    }
}

// A row beyond the bound, anywhere in a block (in the vector part or the
// rows after it), fails the kernel at every level with the carry untouched.
void kernel_refuses_rows_beyond_the_bound() {
    std::vector<detail::ChaikinBlockKernel> kernels{detail::chaikin_block_kernel_scalar};
    if (qx::test::runs(SimdLevel::Avx2)) kernels.push_back(detail::chaikin_block_kernel_avx2);
    if (qx::test::runs(SimdLevel::Avx512)) kernels.push_back(detail::chaikin_block_kernel_avx512);
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{511}, std::size_t{512}, std::size_t{1027}})
        for (int what = 0; what < 4; ++what) {
            Cols k = candles(1030, 3);
            if (what == 0) k.v[at] = 2e100;
            if (what == 1) k.h[at] = NaN;
            if (what == 2) k.c[at] = k.l[at] - 1.0;
            if (what == 3) k.v[at] = -1.0;
            for (auto kern : kernels) {
                std::vector<double> out(1030);
                detail::ChaikinCarry c{1.0, 2.0, 3.0};
                QX_CHECK(!kern(k.c.data(), k.h.data(), k.l.data(), k.c.data(), k.v.data(), 1030, out.data(), c, 0.5,
                               0.25, FAST_ABS_LIMIT));
                QX_CHECK(c.line == 1.0 && c.fast == 2.0 && c.slow == 3.0);
                std::vector<double> e(1030);
                detail::ChaikinCarry d{1.0, 2.0, 3.0};
                QX_CHECK(!detail::chaikin_exact_rows_scalar(k.c.data(), k.h.data(), k.l.data(), k.c.data(),
                                                            k.v.data(), 1030, e.data(), d, 0.5, 0.25, FAST_ABS_LIMIT));
                QX_CHECK(d.line == 1.0 && d.fast == 2.0 && d.slow == 3.0);
            }
        }
}

void fast_batch_against_exact() {
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (auto [f, sl] : {std::pair{3u, 10u}, {1u, 2u}, {5u, 21u}})
            for (std::size_t n : LENGTHS) {
                const Cols k = candles(n, n + 11 * f);
                auto a = fresh(f, sl), b = fresh(f, sl);
                const auto got = fast(a, k), want = exact(b, k);
                // The prefix rows are the exact ones; the rest agree to rounding.
                const std::size_t p = n < sl ? n : sl;
                QX_CHECK(all_same({got.begin(), got.begin() + p}, {want.begin(), want.begin() + p}));
                double worst = 0.0;
                for (std::size_t i = p; i < n; ++i) worst = std::fmax(worst, std::fabs(got[i] - want[i]));
                QX_CHECK(worst <= 1e-9 * (1.0 + std::fabs(a.adl.value)));
                if (n < sl) QX_CHECK(same_state(a, b));
                QX_CHECK(a.is_ready() == b.is_ready());
                if (n >= sl) {
                    QX_CHECK(a.fast_avg.seed_count == b.fast_avg.seed_count && a.slow_avg.seed_count == b.slow_avg.seed_count);
                    QX_CHECK(same_bits(a.fast_avg.seed_sum, b.fast_avg.seed_sum));
                    QX_CHECK(std::fabs(a.adl.value - b.adl.value) <= 1e-9 * (1.0 + std::fabs(b.adl.value)));
                }
            }
        // Not fresh, or a value beyond 1e100 anywhere: the exact path, bit for bit.
        const Cols k = candles(3000, 77);
        {
            auto a = fresh(3, 10), b = fresh(3, 10);
            per_candle(a, k.slice(0, 1));
            per_candle(b, k.slice(0, 1));
            QX_CHECK(all_same(fast(a, k.slice(1, 3000)), exact(b, k.slice(1, 3000))));
            QX_CHECK(same_state(a, b));
        }
        for (std::size_t at : {std::size_t{3}, std::size_t{9}, std::size_t{10}, std::size_t{2999}}) {
            Cols big = k;
            big.v[at] = 2e100;
            auto a = fresh(3, 10), b = fresh(3, 10);
            QX_CHECK(all_same(fast(a, big), exact(b, big)));
            QX_CHECK(same_state(a, b));
            Cols wide = k;
            wide.h[at] = 3e100;
            auto c = fresh(3, 10), d = fresh(3, 10);
            QX_CHECK(all_same(fast(c, wide), exact(d, wide)));
            QX_CHECK(same_state(c, d));
        }
        // 1e100 itself is within the bound: the kernel runs and every row is finite.
        {
            Cols edge = k;
            edge.v[500] = 1e100;
            auto a = fresh(3, 10);
            const auto got = fast(a, edge);
            bool finite = true;
            for (std::size_t i = 9; i < got.size(); ++i) finite &= std::isfinite(got[i]);
            QX_CHECK(finite);
        }
    }
}

// An invalid row anywhere: false, and the state (and so the next values) as
// before the call, from a fresh object and from one in the middle of a stream.
void invalid_columns_touch_nothing() {
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (std::size_t warm : {std::size_t{0}, std::size_t{4}, std::size_t{50}})
            for (std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{700}, std::size_t{2999}})
                for (bool use_fast : {false, true}) {
                    const Cols head = candles(warm, 8);
                    Cols k = candles(3000, 9);
                    k.v[at] = -1.0;
                    auto a = fresh(3, 10), b = fresh(3, 10);
                    per_candle(a, head);
                    per_candle(b, head);
                    bool ok = true;
                    if (use_fast)
                        fast(a, k, &ok);
                    else
                        exact(a, k, &ok);
                    QX_CHECK(!ok);
                    QX_CHECK(same_state(a, b));
                    const CoreError e = report_invalid_ohlcv_row(k.h, k.l, k.c, k.v);
                    QX_CHECK(e.kind == CoreErrorKind::InvalidCandle &&
                             std::strcmp(e.message, "volume must be non-negative") == 0);
                }
    }
}

// The first invalid row decides; within a row the checks run in candle order.
void first_invalid_row_names_its_check() {
    struct Case {
        std::size_t row;
        int col;  // 0 high, 1 low, 2 close, 3 volume
        double value;
        std::size_t row2;
        int col2;
        double value2;
        const char* message;
    };
    const Case cases[] = {
        {2, 3, -1.0, 5, 0, NaN, "volume must be non-negative"},
        {5, 3, -1.0, 5, 0, NaN, "open, high, low, close must all be finite"},
        {4, 3, INFINITY, 4, 3, INFINITY, "volume must be finite"},
        {1, 1, 1e6, 1, 1, 1e6, "high must be >= low"},
        {3, 2, 1e6, 3, 2, 1e6, "high must be >= open and >= close"},
        {3, 2, -1e6, 3, 2, -1e6, "low must be <= open and <= close"},
    };
    for (const Case& cs : cases) {
        Cols k = candles(10, 4);
        std::vector<double>* col[4] = {&k.h, &k.l, &k.c, &k.v};
        (*col[cs.col2])[cs.row2] = cs.value2;
        (*col[cs.col])[cs.row] = cs.value;
        const CoreError e = report_invalid_ohlcv_row(k.h, k.l, k.c, k.v);
        QX_CHECK(std::strcmp(e.message, cs.message) == 0);
    }
}

}  // namespace

int main() {
    exact_batch_matches_the_step();
    exact_batch_after_overflow();
    kernel_levels_agree();
    adl_rows_levels();
    kernel_refuses_rows_beyond_the_bound();
    fast_batch_against_exact();
    invalid_columns_touch_nothing();
    first_invalid_row_names_its_check();
    QX_TEST_MAIN_END();
}
