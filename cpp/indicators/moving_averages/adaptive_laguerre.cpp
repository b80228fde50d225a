#include "indicators/moving_averages/adaptive_laguerre.hpp"

#include <cfloat>
#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/sorted_window.hpp"

namespace qx {

Result<AdaptiveLaguerreState> adaptive_laguerre_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AdaptiveLaguerreState s;
    s.period = period;
    s.errors = WindowRing<double>(period);
    return s;
}

namespace {

// Median of the stored ratios (1 to 5), sorted in the IEEE total order.
double ratio_median(const AdaptiveLaguerreState& s) {
    std::array<double, 5> v = s.ratios;
    const std::size_t n = s.ratio_count;
    // Insertion sort: at most five values.
    for (std::size_t i = 1; i < n; ++i) {
        const double x = v[i];
        std::size_t j = i;
        for (; j > 0 && total_order_key(x) < total_order_key(v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
    const std::size_t h = n / 2;
    if (n % 2 == 1) return v[h];
    return safe_midpoint(v[h - 1], v[h]);
}

}  // namespace

std::optional<double> adaptive_laguerre_update(AdaptiveLaguerreState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double e;
    if (s.filt) {
        e = std::fabs(x - *s.filt);
    } else {
        s.l0 = s.l1 = s.l2 = s.l3 = x;
        e = 0.0;
    }
    s.errors.push(e);
    double hi = -DBL_MAX, lo = DBL_MAX;
    s.errors.for_each([&](double v) {
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    });
    // Without a range the newest error cannot be placed: alpha holds.
    if (!(hi - lo <= 0.0)) {
        const double r = (e - lo) / (hi - lo);
        if (s.ratio_count == 5) {
            for (std::size_t k = 0; k + 1 < 5; ++k) s.ratios[k] = s.ratios[k + 1];
            s.ratios[4] = r;
        } else {
            s.ratios[s.ratio_count++] = r;
        }
        s.alpha = ratio_median(s);
    }
    const double a = s.alpha;
    const double A = 1.0 - a;
    const double l0 = A * s.l0 + x * a;
    const double l1 = A * s.l1 + (s.l0 - A * l0);
    const double l2 = A * s.l2 + (s.l1 - A * l1);
    const double l3 = A * s.l3 + (s.l2 - A * l2);
    s.l0 = l0;
    s.l1 = l1;
    s.l2 = l2;
    s.l3 = l3;
    const double f = (((l2 + l2) + ((l1 + l1) + l0)) + l3) / 6.0;
    s.filt = f;
    if (!s.errors.full()) return std::nullopt;
    return f;
}

void adaptive_laguerre_batch(AdaptiveLaguerreState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<adaptive_laguerre_update>); });
}

}  // namespace qx
