// The exact batches' own routes (state held in locals, input checked block by
// block, precomputed blocks) against the per-element step, bit for bit, over
// randomised inputs: lengths around the finiteness blocks, NaN and infinite
// gaps anywhere, and a second batch continuing from the state the first left.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/moving_averages/adaptive_laguerre.hpp"
#include "indicators/moving_averages/awesome_oscillator.hpp"
#include "indicators/moving_averages/dema_tema.hpp"
#include "indicators/moving_averages/elder.hpp"
#include "indicators/moving_averages/frama.hpp"
#include "indicators/moving_averages/kama.hpp"
#include "indicators/moving_averages/macd.hpp"
#include "indicators/moving_averages/macdext.hpp"
#include "indicators/moving_averages/median_ma.hpp"
#include "indicators/moving_averages/ppo.hpp"
#include "indicators/moving_averages/stc.hpp"
#include "indicators/moving_averages/t3_gd.hpp"
#include "indicators/moving_averages/zlema.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A random walk of n values with `gaps` NaN or infinite values at random
// places, and now and then a flat stretch (equal prices, zero changes).
std::vector<double> gappy_walk(std::mt19937_64& rng, std::size_t n, std::size_t gaps) {
    std::vector<double> v = qx::test::walk(n, rng(), 100.0, 1.0);
    std::uniform_int_distribution<std::size_t> at(0, n ? n - 1 : 0);
    if (n > 20 && rng() % 3 == 0) {
        const std::size_t a = at(rng);
        for (std::size_t i = a; i < n && i < a + 12; ++i) v[i] = v[a];
    }
    if (n > 50 && rng() % 4 == 0) v[at(rng)] = (rng() % 2 ? 1.0 : -1.0) * 1.7e308;
    const double bad[3] = {NaN, INF, -INF};
    for (std::size_t g = 0; g < gaps && n; ++g) v[at(rng)] = bad[rng() % 3];
    return v;
}

// Lengths on both sides of the block edges, and short ones.
constexpr std::size_t LENGTHS[] = {0, 1, 2, 7, 40, 2047, 2048, 2049, 4100, 6200};

// Same bits, except that a NaN value matches any NaN: once an overflow has
// made a NaN, its sign comes from whichever NaN operand the compiler puts first
// in an addition or a multiplication (it may swap them), which can differ
// between copies of one step compiled in different places. Rows without a
// value are compared by their bits (NO_VALUE's).
bool same_value(double got, double want, bool present) {
    if (same_bits(got, want)) return true;
    return present && got != got && want != want;
}

// Rows of `width` doubles per input (1 for a single-output step).
template <std::size_t W>
using RowOut = std::optional<std::array<double, W>>;

// Runs `cases` randomised cases: a fresh state fed by `batch` over the first
// part and then again over the rest must give the bits and leave the state that
// per-element `step` calls give. make() builds a fresh state.
template <std::size_t W, class Make, class Step, class Batch>
void check_against_step(const char* name, Make make, Step step, Batch batch, int cases, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    int bad = 0;
    const int total = qx::test::rounds(cases);
    for (int c = 0; c < total && bad < 3; ++c) {
        const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + (c % 4 == 3 ? rng() % 3000 : 0);
        const std::size_t gaps = c % 3 == 0 ? 0 : rng() % 4;
        const std::vector<double> xs = gappy_walk(rng, n, gaps);
        const std::size_t cut = c % 5 == 0 ? n : (n ? rng() % (n + 1) : 0);
        auto a = make();
        auto b = make();
        std::vector<double> got(n * W, -1.0), want(n * W, -1.0);
        std::vector<char> present(n * W, 0);
        batch(a, std::span<const double>(xs.data(), cut), std::span<double>(got.data(), cut * W));
        batch(a, std::span<const double>(xs.data() + cut, n - cut), std::span<double>(got.data() + cut * W, (n - cut) * W));
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = step(b, xs[i]);
            for (std::size_t j = 0; j < W; ++j) {
                present[i * W + j] = r.has_value();
                if constexpr (W == 1)
                    want[i] = r ? *r : NaN;
                else
                    want[i * W + j] = r ? (*r)[j] : NaN;
            }
        }
        // One more value through both states: the write-back must be exact.
        const double extra = n ? (xs[n - 1] == xs[n - 1] ? xs[n - 1] + 0.5 : 100.0) : 100.0;
        const auto ra = step(a, extra);
        const auto rb = step(b, extra);
        bool ok = ra.has_value() == rb.has_value();
        if (ok && ra) {
            if constexpr (W == 1)
                ok = same_value(*ra, *rb, true);
            else
                for (std::size_t j = 0; j < W; ++j) ok = ok && same_value((*ra)[j], (*rb)[j], true);
        }
        std::size_t first = n * W;
        for (std::size_t k = 0; k < n * W; ++k)
            if (!same_value(got[k], want[k], present[k])) {
                first = k;
                break;
            }
        if (first != n * W || !ok) {
            ++bad;
            std::fprintf(stderr, "%s case %d (n=%zu cut=%zu gaps=%zu): ", name, c, n, cut, gaps);
            if (first != n * W)
                std::fprintf(stderr, "row %zu batch %.17g step %.17g\n", first / W, got[first], want[first]);
            else
                std::fprintf(stderr, "state after the batch differs\n");
        }
    }
    QX_CHECK(bad == 0);
}

template <class Make, class Step, class Batch>
void check1(const char* name, Make make, Step step, Batch batch, int cases = 300, std::uint64_t seed = 7) {
    check_against_step<1>(name, make, step, batch, cases, seed);
}

void base_averages() {
    for (std::uint64_t p : {1, 2, 3, 14, 200}) {
        check1("SMA", [&] { return sma_state_new(p).value(); }, sma_update, sma_batch, 120, p);
        check1("EMA", [&] { return EmaState::with_period(p); }, ema_update, ema_batch, 120, p);
        check1("RSI", [&] { return rsi_state_new(p).value(); }, rsi_update, rsi_batch, 120, p);
    }
}

// The fresh route re-sums each row's path length from the input, eight rows a
// round, each round gated on its own inputs; windows around the block size
// and beyond it, and gaps anywhere.
void kama() {
    struct P {
        std::uint64_t er, fast, slow;
    };
    for (P p : {P{1, 2, 30}, P{2, 2, 5}, P{10, 2, 30}, P{9, 3, 7}, P{13, 2, 30}, P{2047, 2, 30}, P{3000, 5, 6}}) {
        check1("KAMA", [&] { return kama_state_new(p.er, p.fast, p.slow).value(); }, kama_update, kama_batch,
               p.er > 100 ? 40 : 300, p.er * 31 + p.fast);
    }
}

// Legs of one kind run as that kind's step inside the batch; mixed legs and
// the other kinds through the variant.
void macdext() {
    struct P {
        std::uint64_t fast;
        std::uint32_t ft;
        std::uint64_t slow;
        std::uint32_t st;
        std::uint64_t signal;
        std::uint32_t gt;
    };
    for (P p : {P{12, 0, 26, 0, 9, 0}, P{3, 1, 7, 1, 4, 1}, P{1, 0, 2, 0, 1, 0}, P{5, 2, 9, 2, 3, 2},
                P{4, 5, 8, 5, 3, 5}, P{3, 1, 8, 0, 4, 1}, P{2, 0, 5, 0, 3, 0}, P{1, 0, 40, 0, 2, 0},
                P{7, 0, 9, 0, 33, 0}}) {
        check_against_step<3>(
            "MACDEXT", [&] { return macdext_state_new(p.fast, p.ft, p.slow, p.st, p.signal, p.gt).value(); },
            macdext_update,
            [](MacdExtState& s, std::span<const double> in, std::span<double> out) { macdext_batch(s, in, {out}); },
            120, p.fast * 7 + p.ft);
    }
}

// Chains of averages: the warm-up through the step, then the steady loop.
// Huge values make a stage overflow now and then, which ends the chain there.
void chains() {
    for (std::uint64_t p : {1, 2, 5, 20}) {
        check1("DEMA", [&] { return DemaState::with_period(p); }, dema_update, dema_batch, 100, p);
        check1("TEMA", [&] { return TemaState::with_period(p); }, tema_update, tema_batch, 100, p);
        check1("T3", [&] { return t3_state_new(p, 0.7).value(); }, t3_update, t3_batch, 100, p);
        check1("GD", [&] { return gd_state_new(p, 0.7).value(); }, gd_update, gd_batch, 100, p);
        check1("ZLEMA", [&] { return zlema_state_new(p).value(); }, zlema_update, zlema_batch, 100, p);
    }
    // A lag ring too long for the steady loop's copies takes the step's route.
    check1("ZLEMA", [] { return zlema_state_new(9001).value(); }, zlema_update, zlema_batch, 20, 9001);
    for (std::uint64_t f : {1, 3, 12}) {
        check1("MacdHistogram", [&] { return macd_histogram_state_new(f, 2 * f + 2, f + 1).value(); },
               macd_histogram_update, macd_histogram_batch, 100, f);
    }
    check_against_step<3>(
        "ZeroLagMACD", [] { return zero_lag_macd_state_new(3, 5, 2).value(); }, zero_lag_macd_update,
        [](ZeroLagMacdState& s, std::span<const double> in, std::span<double> out) { zero_lag_macd_batch(s, in, {out}); },
        100, 3);
}

// The counting route of MedianMA; flat stretches and zeros of both signs
// test the ranks of equal values.
void median() {
    for (std::uint64_t p : {1, 2, 3, 4, 14, 15, 300, 5000}) {
        check1("MedianMA", [&] { return median_ma_state_new(p).value(); }, median_ma_update, median_ma_batch,
               p > 1000 ? 10 : 150, p);
    }
    // Signed zeros and repeated values.
    std::vector<double> z;
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000; ++i) z.push_back(rng() % 3 == 0 ? (rng() % 2 ? 0.0 : -0.0) : double(rng() % 5) - 2.0);
    for (std::uint64_t p : {2, 4, 7}) {
        auto a = median_ma_state_new(p).value();
        auto b = median_ma_state_new(p).value();
        std::vector<double> got(z.size());
        median_ma_batch(a, z, got);
        bool same = true;
        for (std::size_t i = 0; i < z.size(); ++i) {
            const auto r = median_ma_update(b, z[i]);
            same = same && same_bits(got[i], r ? *r : NaN);
        }
        QX_CHECK(same);
    }
}

// The adaptive Laguerre route: window extremes beside the chain, the median of
// five as a clamp between the older ratios.
void laguerre() {
    for (std::uint64_t p : {1, 2, 3, 4, 13, 40}) {
        check1("AdaptiveLaguerre", [&] { return adaptive_laguerre_state_new(p).value(); }, adaptive_laguerre_update,
               adaptive_laguerre_batch, 150, p);
    }
}

// FRAMA's route reads each window from the input; zeros of both signs in the
// window must not change the ranges.
void frama() {
    for (std::uint64_t p : {2, 4, 16, 64, 2050}) {
        check1("FRAMA", [&] { return frama_state_new(p).value(); }, frama_update, frama_batch, p > 100 ? 20 : 150, p);
    }
    std::vector<double> z;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 3000; ++i) z.push_back(rng() % 3 == 0 ? (rng() % 2 ? 0.0 : -0.0) : double(rng() % 5) - 2.0);
    auto a = frama_state_new(4).value();
    auto b = frama_state_new(4).value();
    std::vector<double> got(z.size());
    frama_batch(a, z, got);
    bool same = true;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const auto r = frama_update(b, z[i]);
        same = same && same_bits(got[i], r ? *r : NaN);
    }
    QX_CHECK(same);
}

// STC's window extremes in four running pairs: zeros of both signs (flat
// stretches make MACD values of exactly zero) must give the one scan's values.
void stc() {
    struct P {
        std::uint64_t fast, slow, schaff;
        double factor;
    };
    // The update has a copy per processor level, as the batch does.
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (P p : {P{23, 50, 10, 0.5}, P{3, 7, 4, 1.0}, P{1, 2, 1, 0.5}, P{2, 5, 9, 0.25}}) {
            check1("STC", [&] { return stc_state_new(p.fast, p.slow, p.schaff, p.factor).value(); }, stc_update,
                   stc_batch, 150, p.slow);
        }
    }
    std::vector<double> z;
    std::mt19937_64 rng(11);
    for (int i = 0; i < 4000; ++i) z.push_back(rng() % 3 == 0 ? (rng() % 2 ? 0.0 : -0.0) : double(rng() % 3));
    for (std::uint64_t w : {1, 4, 5}) {
        auto a = stc_state_new(1, 2, w, 1.0).value();
        auto b = stc_state_new(1, 2, w, 1.0).value();
        std::vector<double> got(z.size());
        stc_batch(a, z, got);
        bool same = true;
        for (std::size_t i = 0; i < z.size(); ++i) {
            const auto r = stc_update(b, z[i]);
            same = same && same_bits(got[i], r ? *r : NaN);
        }
        QX_CHECK(same);
    }
}

// The high/low classes built on AO: the block route against the rows' checks
// and steps, with a bad row now and then (the batch stops there, after the
// rows before it were applied) and the next batch going on from the state.
template <class Make, class Step, class Batch>
void check_high_low(const char* name, Make make, Step step, Batch batch, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    int bad = 0;
    for (int c = 0, total = qx::test::rounds(60); c < total && bad < 3; ++c) {
        const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + rng() % 3000;
        std::vector<double> hi = qx::test::walk(n, rng(), 100.0, 1.0), lo(n);
        for (std::size_t i = 0; i < n; ++i) lo[i] = hi[i] - double(rng() % 3);
        if (n && c % 2) {
            const std::size_t at = rng() % n;
            if (rng() % 2)
                lo[at] = hi[at] + 1.0;
            else
                hi[at] = NaN;
        }
        auto a = make();
        auto b = make();
        std::vector<double> got(n, -1.0);
        std::size_t from = 0;
        bool same = true;
        while (from <= n && same) {
            const std::size_t len = n - from;
            const Status st = batch(a, std::span<const double>(hi.data() + from, len),
                                    std::span<const double>(lo.data() + from, len), std::span<double>(got.data() + from, len));
            std::size_t i = from;
            for (; i < n && !high_low_row_problem(hi[i], lo[i]); ++i) {
                const auto r = step(b, safe_midpoint(hi[i], lo[i]));
                same = same && same_bits(got[i], r ? *r : NaN);
            }
            same = same && st.failed() == (i < n);
            if (i >= n) break;
            from = i + 1;  // go on after the bad row
        }
        if (!same) {
            ++bad;
            std::fprintf(stderr, "%s case %d (n=%zu) differs\n", name, c, n);
        }
    }
    QX_CHECK(bad == 0);
}

// Midpoints near the top of the double range: the averages' sums overflow now
// and then, so AO values turn infinite or NaN (the accelerator's signal passes
// over those) and later re-sums bring them back.
template <class Make, class Step, class Batch>
void check_high_low_huge(const char* name, Make make, Step step, Batch batch, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    int bad = 0;
    for (int c = 0; c < 30 && bad < 3; ++c) {
        const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + rng() % 3000;
        std::vector<double> hi = qx::test::walk(n, rng(), 100.0, 1.0), lo(n);
        double top = 1.0;
        for (double h : hi) top = std::fmax(top, std::fabs(h));
        const double unit = (c % 3 ? 1.7e308 : 1e306) / (top + 3.0);
        for (std::size_t i = 0; i < n; ++i) {
            hi[i] *= unit;
            lo[i] = hi[i] - double(rng() % 3) * unit;
        }
        auto a = make();
        auto b = make();
        std::vector<double> got(n, -1.0);
        bool same = !batch(a, std::span<const double>(hi), std::span<const double>(lo), std::span<double>(got)).failed();
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = step(b, safe_midpoint(hi[i], lo[i]));
            same = same && same_value(got[i], r ? *r : NaN, r.has_value());
        }
        const auto ra = step(a, 100.0);
        const auto rb = step(b, 100.0);
        same = same && ra.has_value() == rb.has_value() && (!ra || same_value(*ra, *rb, true));
        if (!same) {
            ++bad;
            std::fprintf(stderr, "%s huge case %d (n=%zu) differs\n", name, c, n);
        }
    }
    QX_CHECK(bad == 0);
}

void awesome_huge() {
    for (auto [f, sl, g] : {std::array<std::uint64_t, 3>{5, 34, 5}, {1, 2, 1}, {2, 9, 3}}) {
        check_high_low_huge("AwesomeOscillator", [&] { return awesome_oscillator_state_new(f, sl).value(); },
                            awesome_oscillator_step, awesome_oscillator_batch, f + sl);
        check_high_low_huge("AwesomeOscillatorHistogram",
                            [&] { return awesome_oscillator_histogram_state_new(f, sl, g).value(); },
                            awesome_oscillator_histogram_step, awesome_oscillator_histogram_batch, f + sl + g);
        check_high_low_huge("AcceleratorOscillator",
                            [&] { return accelerator_oscillator_state_new(f, sl, g).value(); },
                            accelerator_oscillator_step, accelerator_oscillator_batch, f * sl + g);
    }
}

void awesome() {
    for (auto [f, sl, g] : {std::array<std::uint64_t, 3>{5, 34, 5}, {1, 2, 1}, {3, 7, 4}, {2, 3000, 9}}) {
        check_high_low("AwesomeOscillator", [&] { return awesome_oscillator_state_new(f, sl).value(); },
                       awesome_oscillator_step, awesome_oscillator_batch, f + sl);
        check_high_low("AwesomeOscillatorHistogram",
                       [&] { return awesome_oscillator_histogram_state_new(f, sl, g).value(); },
                       awesome_oscillator_histogram_step, awesome_oscillator_histogram_batch, f + sl + g);
        check_high_low("AcceleratorOscillator", [&] { return accelerator_oscillator_state_new(f, sl, g).value(); },
                       accelerator_oscillator_step, accelerator_oscillator_batch, f * sl + g);
    }
}

// KAMA's route, T3's steady loop (a wavefront of the six stages, in pieces
// of a few hundred rows, where the processor has fused multiply-add) and the
// shorter chains' routes at every level this processor runs: the baseline
// copies are what a processor without AVX2 takes.
void levels() {
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {1, 3, 5, 20})
            check1("T3", [&] { return t3_state_new(p, p == 3 ? 1.0 : 0.7).value(); }, t3_update, t3_batch, 60,
                   p + 100);
        check1("KAMA", [] { return kama_state_new(10, 2, 30).value(); }, kama_update, kama_batch, 60, 5);
        check1("KAMA", [] { return kama_state_new(1, 2, 30).value(); }, kama_update, kama_batch, 60, 6);
        // DEMA, TEMA and GD run their stages as a wavefront on AVX2, with the
        // rows' finiteness standing for the input gate; ZLEMA reads its lagged
        // values in place.
        for (std::uint64_t p : {1, 2, 3, 20}) {
            check1("DEMA", [&] { return DemaState::with_period(p); }, dema_update, dema_batch, 60, p + 200);
            check1("TEMA", [&] { return TemaState::with_period(p); }, tema_update, tema_batch, 60, p + 300);
            check1("ZLEMA", [&] { return zlema_state_new(p + 1).value(); }, zlema_update, zlema_batch, 60, p + 400);
            for (double v : {0.0, 0.7, 1.0})
                check1("GD", [&] { return gd_state_new(p, v).value(); }, gd_update, gd_batch, 40, p + 500);
        }
        // Lags of a block and more: blocks de-lagged partly or wholly from the ring.
        for (std::uint64_t p : {3001, 4501})
            check1("ZLEMA", [&] { return zlema_state_new(p).value(); }, zlema_update, zlema_batch, 40, p);
    }
}

// The MACD family and ElderRay at every level this processor runs: MACD's
// seeded shortcut tests its inputs' magnitude beside the recurrences and
// hands a refused input to the steps from the fresh state; MacdHistogram's
// steady blocks vouch for themselves by their rows' finiteness; ElderRay runs
// four-row rounds with the candle checks fused in, on AVX2.
void macd_elder_levels() {
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        struct P {
            std::uint64_t fast, slow, signal;
        };
        for (P p : {P{12, 26, 9}, P{1, 2, 1}, P{2, 3, 5}, P{5, 40, 2}}) {
            const auto batch = [](MacdState& s, std::span<const double> in, std::span<double> out) {
                batch_macd(s, in, out);
            };
            check_against_step<3>("MACD", [&] { return macd_state_new(p.fast, p.slow, p.signal).value(); },
                                  macd_update, batch, 80, p.fast * 11 + p.signal);
            check1("MacdHistogram", [&] { return macd_histogram_state_new(p.fast, p.slow, p.signal).value(); },
                   macd_histogram_update, macd_histogram_batch, 80, p.slow * 13 + p.signal);
        }
        // PPO, APO and PpoHistogram: the same steady blocks.
        for (std::uint64_t f : {1, 3, 12}) {
            check1("PPO", [&] { return ppo_state_new(f, 2 * f + 1).value(); }, ppo_update, ppo_batch, 60, f + 700);
            check1("APO", [&] { return apo_state_new(f, 2 * f + 1).value(); }, apo_update, apo_batch, 60, f + 710);
            check1("PpoHistogram", [&] { return ppo_histogram_state_new(f, 2 * f + 1, f + 2).value(); },
                   ppo_histogram_update, ppo_histogram_batch, 60, f + 720);
        }
        for (std::uint64_t g : {1, 9}) {
            const auto batch = [](MacdState& s, std::span<const double> in, std::span<double> out) {
                batch_macd(s, in, out);
            };
            check_against_step<3>("MACDFIX", [&] { return macdfix_state_new(g).value(); }, macd_update, batch, 80,
                                  g + 900);
        }
        // Magnitudes just inside and just beyond the shortcut's limit, at
        // the first row, inside the seed and at the last row.
        for (std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{4099}}) {
            for (double big : {1e300, 1.0000000000000002e300, -1e300, -1.0000000000000002e300}) {
                std::vector<double> xs = qx::test::walk(4100, at + 3, 100.0, 1.0);
                xs[at] = big;
                MacdState a = macd_state_new(12, 26, 9).value(), b = a;
                std::vector<double> got(3 * xs.size());
                batch_macd(a, xs, got);
                bool same = true;
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    const auto r = macd_update(b, xs[i]);
                    for (std::size_t j = 0; j < 3; ++j)
                        same = same && same_value(got[3 * i + j], r ? (*r)[j] : NaN, r.has_value());
                }
                const auto ra = macd_update(a, 101.0), rb = macd_update(b, 101.0);
                same = same && ra.has_value() == rb.has_value() && (!ra || same_bits((*ra)[1], (*rb)[1]));
                QX_CHECK(same);
            }
        }
        // ElderRay: bad candles of every kind anywhere, the batch going on
        // after each from the next row, against the row step.
        for (std::uint64_t period : {1, 2, 13}) {
            std::mt19937_64 rng(period + 77);
            int bad = 0;
            for (int c = 0; c < 80 && bad < 3; ++c) {
                const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + (c % 2 ? rng() % 3000 : 0);
                std::vector<double> cl = qx::test::walk(n, rng(), 100.0, 1.0), hi(n), lo(n);
                for (std::size_t i = 0; i < n; ++i) {
                    hi[i] = cl[i] + double(rng() % 3);
                    lo[i] = cl[i] - double(rng() % 3);
                }
                for (int k = c % 3; k > 0 && n; --k) {
                    const std::size_t at = rng() % n;
                    switch (rng() % 5) {
                        case 0: hi[at] = NaN; break;
                        case 1: lo[at] = -INF; break;
                        case 2: cl[at] = hi[at] + 1.0; break;
                        case 3: cl[at] = NaN; break;
                        default: lo[at] = hi[at] + 1.0; break;
                    }
                }
                ElderRayState a = elder_ray_state_new(period).value(), b = a;
                std::vector<double> got(2 * n, -1.0);
                std::size_t from = 0;
                bool same = true;
                while (from <= n && same) {
                    const std::size_t len = n - from;
                    const Status st = elder_ray_batch(a, std::span<const double>(hi.data() + from, len),
                                                      std::span<const double>(lo.data() + from, len),
                                                      std::span<const double>(cl.data() + from, len),
                                                      {std::span<double>(got.data() + 2 * from, 2 * len)});
                    std::size_t i = from;
                    const auto good = [&](std::size_t r) {
                        return std::isfinite(hi[r]) && std::isfinite(lo[r]) && lo[r] <= cl[r] && cl[r] <= hi[r];
                    };
                    for (; i < n && good(i); ++i) {
                        const auto r = elder_ray_update(b, Candle{cl[i], hi[i], lo[i], cl[i], 1.0, 0});
                        same = same && same_bits(got[2 * i], r ? (*r)[0] : NaN) &&
                               same_bits(got[2 * i + 1], r ? (*r)[1] : NaN);
                    }
                    same = same && st.failed() == (i < n);
                    if (i >= n) break;
                    from = i + 1;
                }
                const auto ra = elder_ray_update(a, Candle{100.0, 101.0, 99.0, 100.0, 1.0, 0});
                const auto rb = elder_ray_update(b, Candle{100.0, 101.0, 99.0, 100.0, 1.0, 0});
                same = same && ra.has_value() == rb.has_value() && (!ra || same_bits((*ra)[0], (*rb)[0]));
                if (!same) {
                    ++bad;
                    std::fprintf(stderr, "ElderRay(%llu) case %d (n=%zu) differs\n", (unsigned long long)period, c, n);
                }
            }
            QX_CHECK(bad == 0);
        }
    }
}

}  // namespace

int main() {
    awesome();
    awesome_huge();
    stc();
    frama();
    laguerre();
    median();
    chains();
    macdext();
    base_averages();
    kama();
    levels();
    macd_elder_levels();
    QX_TEST_MAIN_END();
}
