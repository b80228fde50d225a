// The batches of the simple averages over high, low and close
// (AccelerationBands: the averages in one vector's lanes with AVX2, the
// baseline loop otherwise; TTM_TREND: its average and run of equal midpoints
// in locals) against their steps row by row, at every processor level: rows
// and states bit for bit, the same first bad candle, over
// walks with bad prints of 1.72e15 in any column, candles whose high and low
// nearly cancel (widened values far beyond the prices), prices near the top
// of the double range (sums that overflow and part the averages), flat
// stretches, non-finite prices, windows whose re-summations fall inside the
// input, and batches split so that the second part continues a state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/trend/ttm_trend.hpp"
#include "indicators/volatility/acceleration_bands.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Once an overflow has made a NaN, its sign depends on operand order; any NaN
// matches any NaN.
bool same_value(double a, double b) { return same_bits(a, b) || (a != a && b != b); }

bool same_sma(const SmaState& a, const SmaState& b) {
    if (a.head != b.head || a.filled != b.filled || a.since_resum != b.since_resum || !same_value(a.sum, b.sum))
        return false;
    for (std::size_t k = 0; k < a.ring.size(); ++k)
        if (!same_bits(a.ring[k], b.ring[k])) return false;
    return true;
}

struct Columns3 {
    std::vector<double> h, l, c;
};

// Candles around a walk; `kind` picks what the input also holds.
Columns3 candles(std::mt19937_64& rng, std::size_t n, int kind) {
    const std::vector<double> w = qx::test::walk(n, rng(), 100.0, 1.0);
    Columns3 k{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double spread = 0.5 + u(rng);
        k.h[i] = w[i] + spread;
        k.l[i] = w[i] - spread;
        k.c[i] = w[i] + spread * (2.0 * u(rng) - 1.0) * 0.9;
    }
    std::uniform_int_distribution<std::size_t> at(0, n ? n - 1 : 0);
    const std::size_t some = n ? 1 + rng() % 4 : 0;
    for (std::size_t g = 0; g < some; ++g) {
        const std::size_t i = at(rng);
        switch (kind) {
            case 1:  // a bad print: the whole candle scaled
                k.h[i] *= 1.72e13;
                k.l[i] *= 1.72e13;
                k.c[i] *= 1.72e13;
                break;
            case 2:  // high and low nearly cancel: r, and so the widened values, blow up
                k.h[i] = 1.0;
                k.l[i] = -1.0 + 1e-15 * double(rng() % 3);
                k.c[i] = 0.0;
                break;
            case 3:  // near the top of the double range
                for (std::size_t j = i; j < n && j < i + 40; ++j) {
                    k.h[j] = 1.7e308;
                    k.l[j] = 1.6e308;
                    k.c[j] = 1.65e308;
                }
                break;
            case 4:  // a flat stretch
                for (std::size_t j = i; j < n && j < i + 300; ++j) {
                    k.h[j] = k.l[j] = k.c[j] = 49.9;
                }
                break;
            case 5: {  // a price that is not finite, or a close outside its range
                const double bad[4] = {NaN, INF, -INF, 0.0};
                const int b = static_cast<int>(rng() % 4);
                double* col = b == 3 ? &k.c[i] : (rng() % 2 ? &k.h[i] : &k.l[i]);
                *col = b == 3 ? k.h[i] + 1.0 : bad[b];
                break;
            }
            default:
                break;
        }
    }
    return k;
}

// A row the step takes: finite prices, low <= close <= high.
bool good_candle(double h, double l, double c) {
    return is_finite(h) && is_finite(l) && is_finite(c) && l <= c && c <= h;
}

bool same_state(const AccelerationBandsState& a, const AccelerationBandsState& b) {
    return same_sma(a.upper_sma, b.upper_sma) && same_sma(a.middle_sma, b.middle_sma) &&
           same_sma(a.lower_sma, b.lower_sma);
}
bool same_state(const TtmTrendState& a, const TtmTrendState& b) {
    return same_sma(a.sma, b.sma) && a.midpoints.length == b.midpoints.length &&
           (a.midpoints.length == 0 || same_bits(a.midpoints.last, b.midpoints.last));
}

// W outputs a row; step(state, candle, row) writes the step's row, batch(state,
// high, low, close, rows) runs the batch.
template <std::size_t W, class Make, class Step, class Batch>
void routes(const char* name, SimdLevel level, Make make, Step step, Batch batch) {
    const qx::test::SimdLevelGuard forced(level);
    std::mt19937_64 rng(20 + static_cast<int>(level));
    int bad = 0;
    for (std::uint64_t p : {1, 2, 3, 20, 130}) {
        for (int t = 0; t < 36 && bad < 3; ++t) {
            const std::size_t n = (t % 4 == 0 ? 40 : 16 * p + 700) + rng() % 3000;
            const Columns3 k = candles(rng, n, t % 6);
            const std::size_t cut = t % 2 ? rng() % (n + 1) : n;
            auto a = make(p), b = make(p);
            std::vector<double> got(W * n, -1.0), want(W * n, -1.0);
            const auto part = [&](std::size_t from, std::size_t to) {
                const std::size_t m = to - from;
                return batch(a, std::span(k.h).subspan(from, m), std::span(k.l).subspan(from, m),
                             std::span(k.c).subspan(from, m), std::span(got).subspan(W * from, W * m));
            };
            bool failed = part(0, cut).failed();
            if (!failed) failed = part(cut, n).failed();
            std::size_t rows = 0;
            for (; rows < n && good_candle(k.h[rows], k.l[rows], k.c[rows]); ++rows)
                step(b, Candle{k.c[rows], k.h[rows], k.l[rows], k.c[rows], 0.0, 0}, &want[W * rows]);
            // A bad row ends its call with the rows before it applied (in the
            // first part the second never runs).
            bool ok = failed == (rows < n);
            for (std::size_t i = 0; ok && i < W * rows; ++i) ok = same_value(got[i], want[i]);
            ok = ok && same_state(a, b);
            if (!ok) {
                ++bad;
                std::fprintf(stderr, "%s(%llu) at level %d: case %d (n=%zu cut=%zu) differs\n", name,
                             static_cast<unsigned long long>(p), static_cast<int>(level), t, n, cut);
            }
        }
    }
    QX_CHECK(bad == 0);
}

void acceleration_bands(SimdLevel level) {
    routes<3>(
        "AccelerationBands", level, [](std::uint64_t p) { return acceleration_bands_state_new(p, 4.0).value(); },
        [](AccelerationBandsState& s, const Candle& c, double* row) {
            const auto r = acceleration_bands_update(s, c);
            for (std::size_t k = 0; k < 3; ++k) row[k] = r ? (*r)[k] : NO_VALUE;
        },
        [](AccelerationBandsState& s, std::span<const double> h, std::span<const double> l,
           std::span<const double> c, std::span<double> o) { return acceleration_bands_batch(s, h, l, c, Rows<3>{o}); });
}

void ttm_trend(SimdLevel level) {
    routes<1>(
        "TTM_TREND", level, [](std::uint64_t p) { return ttm_trend_state_new(p).value(); },
        [](TtmTrendState& s, const Candle& c, double* row) {
            const auto r = ttm_trend_update(s, c);
            *row = r ? *r : NO_VALUE;
        },
        ttm_trend_batch);
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        acceleration_bands(level);
        ttm_trend(level);
    }
    QX_TEST_MAIN_END();
}
