// Native tests of the ATR batch paths: the exact batch at every processor
// level against the per-candle step (rows and state, fresh or continued), the
// blocked fast kernels against the exact batch, their fallbacks and the state
// they leave behind, and the refusal of invalid columns; the column batches of
// NATR, AtrBands and VolatilityRatio against their steps, bad rows included.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <type_traits>
#include <vector>

#include "candle_fixture.hpp"
#include "check.hpp"
#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_bands.hpp"
#include "indicators/volatility/natr.hpp"
#include "indicators/volatility/volatility_ratio.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::error_text;
using qx::test::same_bits;
using qx::test::same_text;
using qx::test::walk;

namespace {

struct Columns3 {
    std::vector<double> high, low, close;
    std::size_t size() const { return close.size(); }
    Columns3 head(std::size_t k) const {
        return {{high.begin(), high.begin() + k}, {low.begin(), low.begin() + k}, {close.begin(), close.begin() + k}};
    }
    Columns3 tail(std::size_t k) const {
        return {{high.begin() + k, high.end()}, {low.begin() + k, low.end()}, {close.begin() + k, close.end()}};
    }
};

// Valid candles around a random walk: open the previous close, high and low
// beyond both by a random margin, with gaps between candles.
Columns3 candles(std::size_t n, std::uint64_t seed, double start = 100.0, double step = 1.0) {
    auto closes = walk(n, seed, start, step);
    auto wiggle = walk(n + 1, seed ^ 0x5a5a, 0.0, step);
    Columns3 c;
    double open = start;
    for (std::size_t i = 0; i < n; ++i) {
        const double hi = std::fmax(open, closes[i]) + std::fabs(wiggle[i + 1] - wiggle[i]);
        const double lo = std::fmin(open, closes[i]) - std::fabs(wiggle[i] * 0.1);
        c.high.push_back(hi);
        c.low.push_back(lo);
        c.close.push_back(closes[i]);
        open = closes[i] + (i % 7 == 3 ? 2.5 * step : 0.0);  // a gap now and then
    }
    return c;
}

AtrState fresh(std::uint64_t p) { return std::move(atr_state_new(p)).value(); }

std::vector<double> per_candle(AtrState& s, const Columns3& c) {
    std::vector<double> out(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        auto v = atr_update(s, c.high[i], c.low[i], c.close[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    return out;
}

std::vector<double> run(AtrState& s, const Columns3& c, bool fast) {
    std::vector<double> out(c.size());
    if (fast)
        atr_batch_fast(s, c.high, c.low, c.close, out);
    else
        atr_batch(s, c.high, c.low, c.close, out);
    return out;
}

bool same_state(const AtrState& a, const AtrState& b) {
    return a.prev_close.has_value() == b.prev_close.has_value() &&
           (!a.prev_close || same_bits(*a.prev_close, *b.prev_close)) && same_bits(a.seed_sum, b.seed_sum) &&
           a.seed_count == b.seed_count && same_bits(a.atr, b.atr) && a.seeded == b.seeded &&
           a.period == b.period && same_bits(a.period_minus_one, b.period_minus_one) &&
           same_bits(a.inv_period, b.inv_period);
}

const char* level_name(SimdLevel l) {
    return l == SimdLevel::Scalar ? "scalar" : l == SimdLevel::Avx2 ? "avx2" : "avx512";
}

// The exact batch is the step, bit for bit, whether it starts fresh, after
// some candles, seeded, or split in two calls.
void exact_batch_matches_step(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    for (std::uint64_t p : {1u, 2u, 3u, 14u, 100u}) {
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(p - 1), std::size_t(p), std::size_t(p + 1),
                              std::size_t(1000), std::size_t(5003)}) {
            const Columns3 c = candles(n, p * 131 + n);
            for (std::size_t split : {std::size_t(0), std::size_t(1), std::size_t(p / 2), std::size_t(p),
                                      std::size_t(p + 3)}) {
                if (split > n) continue;
                AtrState a = fresh(p), b = fresh(p);
                auto want = per_candle(a, c);
                // The first `split` candles one by one, the rest in a batch.
                std::vector<double> got = per_candle(b, c.head(split));
                auto rest = run(b, c.tail(split), false);
                got.insert(got.end(), rest.begin(), rest.end());
                QX_CHECK(all_same(want, got));
                QX_CHECK(same_state(a, b));
                // Two batches meeting at the split.
                AtrState d = fresh(p);
                std::vector<double> two = run(d, c.head(split), false);
                auto second = run(d, c.tail(split), false);
                two.insert(two.end(), second.begin(), second.end());
                QX_CHECK(all_same(want, two));
                QX_CHECK(same_state(a, d));
            }
        }
    }
}

// A gap of prices near the top of the double range: the overflowed true
// range travels the same way through the step and the batch.
void exact_batch_extreme_values(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    Columns3 c{{1e308, -1e308, 5.0, -0.0, 3.0}, {1e308, -1e308, 4.0, 0.0, -3.0}, {1e308, -1e308, 4.5, 0.0, 0.0}};
    for (std::uint64_t p : {1u, 2u, 3u}) {
        AtrState a = fresh(p), b = fresh(p);
        QX_CHECK(all_same(per_candle(a, c), run(b, c, false)));
        QX_CHECK(same_state(a, b));
    }
}

// The fast kernel against the exact batch: NaN warm-up, the seed row bit for
// bit, later rows to rounding; the state written back continues the stream.
double fast_vs_exact(SimdLevel level, std::uint64_t p, const Columns3& c) {
    const qx::test::SimdLevelGuard forced(level);
    AtrState a = fresh(p), b = fresh(p);
    auto want = run(a, c, false);
    auto got = run(b, c, true);
    for (std::size_t i = 0; i + 1 < p; ++i) QX_CHECK(std::isnan(got[i]));
    QX_CHECK(same_bits(want[p - 1], got[p - 1]));
    double worst = 0.0;
    for (std::size_t i = p; i < c.size(); ++i)
        worst = std::fmax(worst, std::fabs(want[i] - got[i]) / std::fmax(std::fabs(want[i]), 1e-300));
    QX_CHECK(b.seeded && b.seed_count == p && same_bits(b.seed_sum, a.seed_sum));
    QX_CHECK(b.prev_close && same_bits(*b.prev_close, c.close.back()));
    QX_CHECK(same_bits(b.atr, got.back()));
    // The next candle runs the step from the kernel's last value.
    const double h = c.close.back() + 3.0, l = c.close.back() - 1.0;
    const double tr = std::fmax(h - l, std::fmax(std::fabs(h - c.close.back()), std::fabs(l - c.close.back())));
    auto next = atr_update(b, h, l, c.close.back());
    QX_CHECK(next && same_bits(*next, std::fma(got.back(), b.period_minus_one, tr) * b.inv_period));
    return worst;
}

void fast_kernels_within_tolerance(SimdLevel level) {
    double worst = 0.0;
    for (std::uint64_t p : {1u, 2u, 7u, 14u, 100u}) {
        // Lengths around group (8) and block (512) boundaries after the seed.
        for (std::size_t extra : {0u, 1u, 7u, 8u, 9u, 511u, 512u, 513u, 1031u, 20000u}) {
            const Columns3 c = candles(p + extra, p * 31 + extra);
            worst = std::fmax(worst, fast_vs_exact(level, p, c));
        }
    }
    // A long run at a small scale and a large one: the error stays relative.
    worst = std::fmax(worst, fast_vs_exact(level, 14, candles(200000, 9, 1e-6, 1e-8)));
    worst = std::fmax(worst, fast_vs_exact(level, 14, candles(200000, 10, 1e90, 1e88)));
    QX_CHECK(worst <= 1e-12);
    std::printf("atr fast kernel (%s): largest relative |fast - batch| = %.3g\n", level_name(level), worst);
}

// Every level runs the same steps in the same order: identical doubles.
void fast_levels_agree() {
    const Columns3 c = candles(100003, 77);
    std::vector<std::vector<double>> outs;
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        AtrState s = fresh(14);
        outs.push_back(run(s, c, true));
    }
    for (std::size_t k = 1; k < outs.size(); ++k) QX_CHECK(all_same(outs[0], outs[k]));
}

// An ineligible call gives exactly the exact batch: not fresh, too short, a
// value above 1e100 in any column.
void fast_fallbacks(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Columns3 c = candles(3000, 5);
    auto same_as_exact = [&](const Columns3& in, std::uint64_t p, std::size_t primed) {
        AtrState a = fresh(p), b = fresh(p);
        for (std::size_t i = 0; i < primed; ++i) {
            atr_update(a, 10.0, 9.0, 9.5);
            atr_update(b, 10.0, 9.0, 9.5);
        }
        QX_CHECK(all_same(run(a, in, false), run(b, in, true)));
        QX_CHECK(same_state(a, b));
    };
    same_as_exact(c, 14, 1);
    same_as_exact(c, 14, 20);
    same_as_exact(c.head(13), 14, 0);
    for (int col = 0; col < 3; ++col) {
        Columns3 big = c;
        // Raising the high, lowering the low or moving all three keeps the row valid.
        if (col == 0) big.high[2999] = 1.5e100;
        if (col == 1) big.low[17] = -1.5e100;
        if (col == 2) big.high[600] = big.close[600] = 2e100;
        same_as_exact(big, 14, 0);
    }
    // 1e100 itself is eligible: the kernel runs and differs from the exact rows only in rounding.
    Columns3 edge = c;
    edge.high[100] = 1e100;
    AtrState a = fresh(14), b = fresh(14);
    auto want = run(a, edge, false);
    auto got = run(b, edge, true);
    QX_CHECK(same_bits(want[13], got[13]));
    QX_CHECK_NEAR(want[2000], got[2000], 1e-12 * want[2000]);
}

Status column_batch(AtrState& s, const Columns3& c, std::vector<double>& out, bool fast) {
    out.assign(c.size(), 123.0);
    return fast ? atr_column_batch_fast(s, c.high, c.low, c.close, out) : atr_column_batch(s, c.high, c.low, c.close, out);
}

// Invalid columns fail as a whole before the state changes, wherever the bad
// row sits: among the seed rows, inside a kernel block, in the rows after the
// last group, and behind a value that already makes the input ineligible.
void invalid_columns_refused(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Columns3 c = candles(1100, 3);  // period 5: 1095 kernel rows, the last 7 outside groups
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Fault {
        std::size_t row;
        int kind;
    };
    std::vector<Fault> faults{{0, 0}, {2, 1}, {4, 2}, {5, 3}, {600, 4}, {1099, 0}, {1096, 1}, {513, 5}};
    for (std::size_t r = 0; r < 8; ++r) faults.push_back({205 + r, static_cast<int>(r % 5)});  // every lane of a group
    for (Fault f : faults) {
        Columns3 bad = c;
        const std::size_t i = f.row;
        if (f.kind == 0) bad.close[i] = bad.high[i] + 1.0;  // close above high
        if (f.kind == 1) bad.close[i] = bad.low[i] - 1.0;   // close below low
        if (f.kind == 2) bad.high[i] = nan;
        if (f.kind == 3) bad.close[i] = nan;
        if (f.kind == 4) bad.low[i] = -inf;
        if (f.kind == 5) {  // an ineligible but valid row first, the bad one later
            bad.high[100] = 5e200;
            bad.low[i] = bad.close[i] + 0.5;
        }
        for (bool fast : {false, true}) {
            for (bool primed : {false, true}) {
                AtrState s = fresh(5);
                if (primed) atr_update(s, 10.0, 9.0, 9.5);
                const AtrState before = s;
                std::vector<double> out;
                const Status st = column_batch(s, bad, out, fast);
                QX_CHECK(st.failed());
                const auto* e = st.failed() ? std::get_if<StaticError>(&st.failure()) : nullptr;
                QX_CHECK(e && std::strcmp(e->message, "high, low, close must be finite with low <= close <= high") == 0);
                QX_CHECK(same_state(before, s));
            }
        }
    }
    // Valid columns: the checked batches are the plain ones.
    for (bool fast : {false, true}) {
        AtrState a = fresh(5), b = fresh(5);
        std::vector<double> out;
        QX_CHECK(!column_batch(a, c, out, fast).failed());
        QX_CHECK(all_same(out, run(b, c, fast)));
        QX_CHECK(same_state(a, b));
        Columns3 big = c;
        big.low[700] = -2e100;
        AtrState d = fresh(5), e = fresh(5);
        QX_CHECK(!column_batch(d, big, out, fast).failed());
        QX_CHECK(all_same(out, run(e, big, false)));
        QX_CHECK(same_state(d, e));
    }
}

// The failing candle's message as Status carries it (nullptr when none).
// What the row loop gives: the step over the candles (close, high, low,
// close, 0) up to the first failing one, its first failing check the error.
template <std::size_t W, class S, class Step>
const char* rows_by_step(S& s, const Columns3& c, std::vector<double>& out, Step step) {
    out.assign(c.size() * W, NO_VALUE);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double h = c.high[i], l = c.low[i], cl = c.close[i];
        if (const char* m = candle_problem(cl, h, l, cl, 0.0)) return m;
        const auto v = step(s, Candle{cl, h, l, cl, 0.0, 0});
        if constexpr (W == 1) {
            if (v) out[i] = *v;
        } else {
            if (v)
                for (std::size_t j = 0; j < W; ++j) out[i * W + j] = (*v)[j];
        }
    }
    return nullptr;
}

bool same_natr(const NatrState& a, const NatrState& b) {
    return same_state(a.atr, b.atr) && a.last_value.has_value() == b.last_value.has_value() &&
           (!a.last_value || same_bits(*a.last_value, *b.last_value));
}
bool same_opt(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
bool same_vr(const VolatilityRatioState& a, const VolatilityRatioState& b) {
    return same_opt(a.prev_close, b.prev_close) && same_opt(a.tr_ema, b.tr_ema) &&
           same_opt(a.last_value, b.last_value) && same_bits(a.seed_sum, b.seed_sum) && a.seed_count == b.seed_count;
}

// The column batches that check their rows inside the seeded loop (ATR, NATR,
// AtrBands, VolatilityRatio) against their steps at every processor level:
// lengths around the loop's groups of four, states fresh, part-seeded and
// seeded, closes of zero, and a bad row at every position of a group, in the
// head rows and in the rows after the last group. ATR refuses the whole call
// with the state untouched; the others keep the rows before the bad candle
// and name its first failing check.
void checked_column_batches_match_steps(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t p = 5;
    for (std::size_t n : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 40u, 1027u}) {
        Columns3 base = candles(n, 900 + n, 0.5, 1.0);  // crosses zero: some closes are 0 or negative
        for (std::size_t i = 0; i < n; i += 9) {
            base.close[i] = 0.0;
            base.low[i] = std::fmin(base.low[i], 0.0);
            base.high[i] = std::fmax(base.high[i], 0.0);
        }
        // -1: no bad row; otherwise the row and the kind of fault.
        std::vector<std::pair<std::size_t, int>> faults{{SIZE_MAX, 0}};
        for (std::size_t r = 0; r < n; r += (n > 40 ? 97 : 1)) faults.push_back({r, static_cast<int>(r % 5)});
        if (n > 0) faults.push_back({n - 1, 3});
        for (auto [row, kind] : faults) {
            Columns3 c = base;
            if (row != SIZE_MAX) {
                if (kind == 0) c.close[row] = c.high[row] + 1.0;
                if (kind == 1) c.low[row] = c.high[row] + 1.0;
                if (kind == 2) c.high[row] = nan;
                if (kind == 3) c.low[row] = -inf;
                if (kind == 4) c.high[row] = inf;
            }
            for (std::size_t primed : {0u, 1u, 3u, 5u, 6u, 20u}) {
                const Candle warm{9.5, 10.0, 9.0, 9.5, 0.0, 0};
                {  // ATR: all or nothing
                    AtrState a = fresh(p), b = fresh(p);
                    for (std::size_t i = 0; i < primed; ++i) {
                        atr_update_candle(a, warm);
                        atr_update_candle(b, warm);
                    }
                    std::vector<double> want, got(n, 123.0);
                    AtrState stepped = a;
                    const char* m = rows_by_step<1>(stepped, c, want, atr_update_candle);
                    const Status st = atr_column_batch(b, c.high, c.low, c.close, got);
                    QX_CHECK(st.failed() == (m != nullptr));
                    if (m) {
                        QX_CHECK(same_state(a, b));
                    } else {
                        QX_CHECK(all_same(want, got));
                        QX_CHECK(same_state(stepped, b));
                    }
                }
                // The others keep the rows before the bad candle: the batch
                // against the steps from the same primed state.
                const auto keeps_rows = [&](auto width, auto a, auto update, auto batch, auto same) {
                    constexpr std::size_t W = decltype(width)::value;
                    auto b = a;
                    for (std::size_t i = 0; i < primed; ++i) {
                        update(a, warm);
                        update(b, warm);
                    }
                    std::vector<double> want, got(W * n, 123.0);
                    const char* m = rows_by_step<W>(a, c, want, update);
                    const Status st = batch(b, got);
                    QX_CHECK(same_text(error_text(st), m));
                    QX_CHECK(same(a, b));
                    if (!m) QX_CHECK(all_same(want, got));
                    if (m)
                        QX_CHECK(all_same(std::vector<double>(want.begin(), want.begin() + W * row),
                                          std::vector<double>(got.begin(), got.begin() + W * row)));
                };
                using One = std::integral_constant<std::size_t, 1>;
                keeps_rows(
                    One{}, std::move(natr_state_new(p)).value(), natr_update,
                    [&](NatrState& s, std::vector<double>& o) {
                        return natr_column_batch(s, c.high, c.low, c.close, o);
                    },
                    same_natr);
                keeps_rows(
                    std::integral_constant<std::size_t, 3>{}, std::move(atr_bands_state_new(p, 2.5)).value(),
                    atr_bands_update,
                    [&](AtrBandsState& s, std::vector<double>& o) {
                        return atr_bands_column_batch(s, c.high, c.low, c.close, Rows<3>{o});
                    },
                    [](const AtrBandsState& x, const AtrBandsState& y) { return same_state(x.atr, y.atr); });
                keeps_rows(
                    One{}, std::move(volatility_ratio_state_new(p)).value(), volatility_ratio_update,
                    [&](VolatilityRatioState& s, std::vector<double>& o) {
                        return volatility_ratio_column_batch(s, c.high, c.low, c.close, o);
                    },
                    same_vr);
            }
        }
    }
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        exact_batch_matches_step(level);
        exact_batch_extreme_values(level);
        fast_kernels_within_tolerance(level);
        fast_fallbacks(level);
        invalid_columns_refused(level);
        checked_column_batches_match_steps(level);
    }
    fast_levels_agree();
    QX_TEST_MAIN_END();
}
