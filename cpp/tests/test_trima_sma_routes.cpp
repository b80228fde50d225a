// The exact batches of SMA and TRIMA against their per-element steps, bit for
// bit, rows and state: randomised inputs around the finiteness blocks and the
// re-summation laps of both TRIMA windows, NaN and infinite gaps, streams of
// huge values whose running sums overflow and come back at a re-summation,
// zeros of both signs, bad prints the guard re-sums after (also into a
// window of zeros), values of both signs around 0, and batches split at
// random points so the second part starts from a state that is no longer
// fresh; the SMA's rows at every processor level. The vector kernels, at
// every processor level, against fresh objects once a print has left.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "check.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/moving_averages/trima.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double HUGE_X = 1.7e308;

// Once an overflow has made a NaN, its sign depends on operand order the
// compiler may choose; any NaN matches any NaN.
bool same_value(double a, double b) { return same_bits(a, b) || (a != a && b != b); }

bool same_sma(const SmaState& a, const SmaState& b) {
    if (a.head != b.head || a.filled != b.filled || a.since_resum != b.since_resum) return false;
    if (!same_value(a.sum, b.sum) || a.ring.size() != b.ring.size()) return false;
    for (std::size_t k = 0; k < a.ring.size(); ++k)
        if (!same_bits(a.ring[k], b.ring[k])) return false;
    return true;
}
bool same_state(const SmaState& a, const SmaState& b) { return same_sma(a, b); }
bool same_state(const TrimaState& a, const TrimaState& b) {
    return same_sma(a.first_sma, b.first_sma) && same_sma(a.second_sma, b.second_sma);
}

enum class Kind { walk, gaps, huge, zeros, prints, rates };

std::vector<double> make_input(std::mt19937_64& rng, std::size_t n, Kind kind) {
    std::vector<double> v = qx::test::walk(n, rng(), 100.0, 1.0);
    std::uniform_int_distribution<std::size_t> at(0, n ? n - 1 : 0);
    switch (kind) {
        case Kind::walk:
            break;
        case Kind::gaps: {
            const double bad[3] = {NaN, INF, -INF};
            const std::size_t g = 1 + rng() % 4;
            for (std::size_t k = 0; k < g && n; ++k) v[at(rng)] = bad[rng() % 3];
            break;
        }
        case Kind::huge:
            // Mostly ordinary values with bursts of +-HUGE_X: two of one sign
            // in a window overflow the running sum.
            for (std::size_t i = 0; i < n; ++i) {
                const auto r = rng() % 16;
                if (r == 0) v[i] = HUGE_X;
                else if (r == 1) v[i] = -HUGE_X;
            }
            break;
        case Kind::zeros:
            for (auto& e : v) e = (rng() % 2) ? -0.0 : 0.0;
            break;
        case Kind::prints: {
            // A few prints of either sign, one followed by a stretch of zeros.
            const std::size_t g = 1 + rng() % 4;
            for (std::size_t k = 0; k < g && n; ++k) {
                const std::size_t i = at(rng);
                v[i] = (rng() % 2 ? 1.72e15 : -1.72e15);
                if (k == 0)
                    for (std::size_t j = i + 1; j < n && j < i + 300; ++j) v[j] = 0.0;
            }
            break;
        }
        case Kind::rates:
            // Values of both signs around 0 (rates of change, candle bodies),
            // exact zeros among them: the guard's test passes wherever a
            // value arrives more than 2^10 times below the one leaving.
            for (std::size_t i = 0; i < n; ++i) v[i] = (i % 97 == 5) ? 0.0 : (v[i] - 100.0) * 0.01;
            break;
    }
    return v;
}

constexpr std::size_t LENGTHS[] = {0, 1, 2, 3, 9, 40, 2047, 2048, 2049, 4100, 7000};

template <class State, class Make, class Step, class Batch>
void check_route(const char* name, std::uint64_t period, Make make, Step step, Batch batch, int cases) {
    std::mt19937_64 rng(period * 1000 + 17);
    int bad = 0;
    for (int c = 0; c < cases && bad < 3; ++c) {
        const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + (c % 3 == 2 ? rng() % 2500 : 0);
        const Kind kind = static_cast<Kind>(c % 6);
        const std::vector<double> xs = make_input(rng, n, kind);
        const std::size_t cut = c % 2 == 0 ? n : (n ? rng() % (n + 1) : 0);
        State a = make();
        State b = make();
        std::vector<double> got(n, -1.0), want(n, -1.0);
        batch(a, std::span<const double>(xs.data(), cut), std::span<double>(got.data(), cut));
        batch(a, std::span<const double>(xs.data() + cut, n - cut), std::span<double>(got.data() + cut, n - cut));
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = step(b, xs[i]);
            want[i] = r ? *r : NO_VALUE;
        }
        std::size_t first = n;
        for (std::size_t i = 0; i < n; ++i)
            if (!same_value(got[i], want[i])) {
                first = i;
                break;
            }
        const bool state_ok = same_state(a, b);
        if (first != n || !state_ok) {
            ++bad;
            std::fprintf(stderr, "%s(%llu) case %d (n=%zu cut=%zu kind=%d): ", name,
                         static_cast<unsigned long long>(period), c, n, cut, static_cast<int>(kind));
            if (first != n)
                std::fprintf(stderr, "row %zu batch %.17g step %.17g\n", first, got[first], want[first]);
            else
                std::fprintf(stderr, "state after the batch differs\n");
        }
    }
    QX_CHECK(bad == 0);
}

// Windows whose re-summation laps (16 x the window) fall inside the inputs,
// both odd and even TRIMA periods (equal or unequal windows), and long ones.
void trima_routes() {
    for (std::uint64_t p : {1, 2, 3, 4, 5, 6, 9, 20, 31, 200, 3001}) {
        check_route<TrimaState>("TRIMA", p, [&] { return trima_state_new(p).value(); }, trima_update, trima_batch,
                                p > 1000 ? 24 : 160);
    }
}

// At every level: the fresh rows find the rows the guard's test may stop at
// in a packed pass of the level's width.
void sma_routes() {
    for (const SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard guard(level);
        for (std::uint64_t p : {1, 2, 3, 7, 64, 200, 2049}) {
            check_route<SmaState>("SMA", p, [&] { return sma_state_new(p).value(); }, sma_update, sma_batch,
                                  p > 1000 ? 24 : 160);
        }
    }
}

// One NaN or infinity at every row around the first block edge and around
// the re-summations there: each row of a pair, the row a re-summation falls
// on and the single rows between them (the odd length leaves one at the end)
// all meet one, with the rest of the input finite.
template <class State, class Make, class Step, class Batch>
void check_one_gap_everywhere(const char* name, Make make, Step step, Batch batch) {
    const std::vector<double> base = qx::test::walk(2201, 99, 100.0, 1.0);
    const double bad[3] = {NaN, INF, -INF};
    int failed = 0;
    for (std::size_t at = 2000; at < base.size() && failed < 3; ++at) {
        std::vector<double> xs = base;
        xs[at] = bad[at % 3];
        State a = make();
        State b = make();
        std::vector<double> got(xs.size());
        batch(a, std::span<const double>(xs), std::span<double>(got));
        bool ok = true;
        for (std::size_t i = 0; i < xs.size() && ok; ++i) {
            const auto r = step(b, xs[i]);
            ok = same_value(got[i], r ? *r : NO_VALUE);
        }
        if (!ok || !same_state(a, b)) {
            ++failed;
            std::fprintf(stderr, "%s: gap at row %zu differs\n", name, at);
        }
    }
    QX_CHECK(failed == 0);
}

void gaps_everywhere() {
    for (std::uint64_t p : {2, 3, 5, 8}) {
        check_one_gap_everywhere<SmaState>("SMA", [&] { return sma_state_new(p).value(); }, sma_update, sma_batch);
        check_one_gap_everywhere<TrimaState>("TRIMA", [&] { return trima_state_new(p).value(); }, trima_update,
                                             trima_batch);
    }
}

// A worked case: TRIMA(4) has windows 2 and 3; on 1, 2, ..., 6 the first gives
// 1.5, 2.5, 3.5, 4.5, 5.5 from row 1 on and the second their running mean of
// three from row 3 on: 2.5, 3.5, 4.5.
void trima_small_table() {
    auto s = trima_state_new(4).value();
    const std::vector<double> xs = {1, 2, 3, 4, 5, 6};
    std::vector<double> out(xs.size());
    trima_batch(s, xs, out);
    for (std::size_t i = 0; i < 3; ++i) QX_CHECK(std::isnan(out[i]));
    QX_CHECK(out[3] == 2.5);
    QX_CHECK(out[4] == 3.5);
    QX_CHECK(out[5] == 4.5);
}

// The kernels carry the window sum from row to row: a print leaving starts it
// again from the window, so one window after the print the fast rows read
// what a fresh object fed that window reads, at every processor level.
void kernels_after_a_print() {
    std::vector<double> xs = qx::test::walk(3000, 5, 100.0, 1.0);
    for (std::size_t at : {700, 701, 1500, 2100}) xs[at] *= 1.72e13;
    for (const SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard guard(level);
        for (std::uint64_t p : {2, 5, 20, 64}) {
            for (int which = 0; which < 2; ++which) {
                std::vector<double> out(xs.size());
                double worst = 0.0;
                const auto fresh = [&](std::size_t r) {
                    std::vector<double> w(xs.begin() + static_cast<std::ptrdiff_t>(r + 1 - p),
                                          xs.begin() + static_cast<std::ptrdiff_t>(r + 1));
                    std::vector<double> o(p);
                    if (which == 0) {
                        auto s = sma_state_new(p).value();
                        sma_batch(s, w, o);
                    } else {
                        auto s = trima_state_new(p).value();
                        trima_batch(s, w, o);
                    }
                    return o.back();
                };
                if (which == 0) {
                    auto s = sma_state_new(p).value();
                    sma_batch_fast(s, xs, out);
                } else {
                    auto s = trima_state_new(p).value();
                    trima_batch_fast(s, xs, out);
                }
                for (std::size_t r = 2100 + p; r < xs.size(); r += 7) {
                    const double want = fresh(r);
                    const double d = std::fabs(out[r] - want) / std::fabs(want);
                    worst = d > worst ? d : worst;
                }
                if (!(worst <= 1e-12))
                    std::fprintf(stderr, "%s(%llu) at level %d: relative difference %g\n", which ? "TRIMA" : "SMA",
                                 static_cast<unsigned long long>(p), static_cast<int>(level), worst);
                QX_CHECK(worst <= 1e-12);
            }
        }
    }
}

}  // namespace

// The kernel watching its laps against the one given its restarts, at every
// level: the same rows where it says no row may restart (a walk wandering
// over many orders of magnitude), and where dominant_evictions finds rows it
// says one may (spikes, a fall of 2^12, values of both signs).
void kernel_watching() {
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        qx::test::SimdLevelGuard guard(level);
        const auto watching = level == SimdLevel::Scalar ? detail::sma_kernel_scalar_watching
                                                         : detail::sma_kernel_avx2_watching;
        const auto plain = level == SimdLevel::Scalar ? detail::sma_kernel_scalar : detail::sma_kernel_avx2;
        std::mt19937_64 rng(11);
        std::normal_distribution<double> step(0.0, 0.03);
        for (int shape = 0; shape < 4; ++shape) {
            for (const std::size_t p : {std::size_t{1}, std::size_t{3}, std::size_t{11}, std::size_t{40}}) {
                std::vector<double> x(5000);
                double v = 1.0;
                for (double& e : x) e = v *= std::exp(step(rng));
                if (shape == 1) x[1234] = 1e12;
                if (shape == 2)
                    for (std::size_t k = 2500; k < x.size(); ++k) x[k] *= 0x1p-12;
                if (shape == 3)
                    for (std::size_t k = 0; k < x.size(); k += 7) x[k] = -x[k];
                const std::vector<std::size_t> restarts = dominant_evictions(x.data(), x.size(), p);
                std::vector<double> want(x.size(), 0.0), got(x.size(), 0.0);
                plain(x.data(), x.size(), p, want.data(), restarts);
                const bool seen = watching(x.data(), x.size(), p, got.data());
                QX_CHECK(seen || restarts.empty());
                QX_CHECK(seen == (shape != 0));
                if (restarts.empty())
                    for (std::size_t t = p - 1; t < x.size(); ++t) QX_CHECK(same_bits(got[t], want[t]));
            }
        }
    }
}

int main() {
    trima_small_table();
    trima_routes();
    sma_routes();
    gaps_everywhere();
    kernels_after_a_print();
    kernel_watching();
    QX_TEST_MAIN_END();
}
