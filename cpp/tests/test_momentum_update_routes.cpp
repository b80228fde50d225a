// Native tests of the momentum steps that take their own routes: Inertia's
// step in its two copies (with and without the fused multiply-add
// instruction) against the composed step it stands for, at every processor
// level; the projection bands' one-pass step against the slopes of
// projection_window_slope and a band scan in arrival order, over many ring
// positions.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/base/projection_window.hpp"
#include "indicators/momentum/inertia.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

bool same_value(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Closes around a walk with a flat run (no deviation: the index gives 50),
// a stretch so large that the squared deviations overflow (the index gives no
// value there and the window waits), and a tiny one.
std::vector<double> closes(std::size_t n, std::uint64_t seed) {
    std::vector<double> x = qx::test::walk(n, seed, 100.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        switch ((i / 150) % 5) {
            case 1: x[i] = 42.0; break;
            case 2: x[i] *= 1e300; break;
            case 3: x[i] *= 1e-300; break;
            default: break;
        }
    }
    return x;
}

void inertia_routes() {
    const std::vector<double> x = closes(3000, 11);
    const std::uint64_t periods[][2] = {{2, 2}, {14, 20}, {5, 3}, {40, 7}};
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (const auto& p : periods) {
            InertiaState a = inertia_state_new(p[0], p[1]).value();
            InertiaState b = inertia_state_new(p[0], p[1]).value();
            bool ok = true;
            std::size_t values = 0;
            for (std::size_t i = 0; ok && i < x.size(); ++i) {
                const Candle c{x[i], x[i], x[i], x[i], 0.0, static_cast<std::int64_t>(i)};
                const std::optional<double> got = inertia_update(a, c);
                const std::optional<double> want = inertia_step(b, c);
                values += got.has_value();
                if (!same_value(got, want)) {
                    std::fprintf(stderr, "  Inertia(%llu, %llu) level %d row %zu differs\n",
                                 (unsigned long long)p[0], (unsigned long long)p[1], static_cast<int>(level), i);
                    ok = false;
                }
            }
            QX_CHECK(ok);
            // Both the rows with a value and those without occur.
            QX_CHECK(values > 0 && values < x.size());
        }
    }
}

struct Bands {
    double upper;
    double lower;
};

// The bands from the window as it stands: both slopes by
// projection_window_slope, then every entry projected in arrival order.
Bands reference_bands(const ProjectionWindow& w) {
    const double sh = projection_window_slope(w, w.highs);
    const double sl = projection_window_slope(w, w.lows);
    double up = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    const double last = static_cast<double>(w.period - 1);
    for (std::size_t i = 0; i < w.highs.size(); ++i) {
        const double steps = last - static_cast<double>(i);
        const double b = sh * steps + w.highs[i];
        if (b > up) up = b;
        const double a = steps * sl + w.lows[i];
        if (a < lo) lo = a;
    }
    return {up, lo};
}

void projection_step() {
    const std::vector<double> mid = qx::test::walk(600, 5, 100.0, 1.0);
    const std::vector<double> wig = qx::test::walk(601, 9, 0.0, 0.5);
    for (std::uint64_t period : {2, 3, 7, 14, 33}) {
        ProjectionWindow w = projection_window_new(period).value();
        ProjectionWindow ref = projection_window_new(period).value();
        bool ok = true;
        for (std::size_t i = 0; ok && i < mid.size(); ++i) {
            // Flat candles now and then (equal highs and lows, signed zeros).
            const bool flat = (i / 40) % 4 == 1;
            const double h = flat ? (i % 2 ? 0.0 : -0.0) : mid[i] + std::fabs(wig[i + 1] - wig[i]);
            const double l = flat ? h : mid[i] - std::fabs(wig[i + 1] - wig[i]) * 0.5;
            double upper = 0.0;
            double lower = 0.0;
            const bool got = projection_bands_step(w, h, l, upper, lower);
            ref.highs.push(h);
            ref.lows.push(l);
            const bool want = ref.highs.size() == period;
            if (got != want) {
                ok = false;
                break;
            }
            if (!got) continue;
            const Bands r = reference_bands(ref);
            if (!same_bits(upper, r.upper) || !same_bits(lower, r.lower)) {
                std::fprintf(stderr, "  period %llu row %zu: %.17g %.17g vs %.17g %.17g\n",
                             (unsigned long long)period, i, upper, lower, r.upper, r.lower);
                ok = false;
            }
        }
        QX_CHECK(ok);
    }
}

}  // namespace

int main() {
    inertia_routes();
    projection_step();
    QX_TEST_MAIN_END();
}
