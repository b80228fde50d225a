#include "indicators/moving_averages/adaptive_laguerre.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The double whose total-order key is k (the key map is its own inverse).
inline double from_key(std::int64_t k) {
    return std::bit_cast<double>(k ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1));
}

// Median of the stored ratios (1 to 5), sorted in the IEEE total order.
double ratio_median(const std::array<double, 5>& ratios, std::size_t n) {
    std::array<double, 5> v = ratios;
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

// The median of five ratios in the total order, the newest last: the four
// older keys sorted by a compare network, and the newest clamped between the
// second and third of them. No branch waits on the data.
inline double median_of_five(const std::array<double, 5>& r) {
    std::int64_t k0 = total_order_key(r[0]), k1 = total_order_key(r[1]);
    std::int64_t k2 = total_order_key(r[2]), k3 = total_order_key(r[3]);
    auto cx = [](std::int64_t& a, std::int64_t& b) {
        const std::int64_t lo_k = a < b ? a : b, hi_k = a < b ? b : a;
        a = lo_k;
        b = hi_k;
    };
    cx(k0, k1);
    cx(k2, k3);
    cx(k0, k2);
    cx(k1, k3);
    cx(k1, k2);
    const std::int64_t kr = total_order_key(r[4]);
    return from_key(kr < k1 ? k1 : (kr > k2 ? k2 : kr));
}

// The weighted mean of the four stages (1, 2, 2, 1). Stages near the largest
// double overflow the doubled terms although the mean is finite: then the
// same mean is taken from the stages divided first.
[[gnu::always_inline]] inline double laguerre_filter(double l0, double l1, double l2, double l3) {
    const double f = (((l2 + l2) + ((l1 + l1) + l0)) + l3) / 6.0;
    if (is_finite(f)) [[likely]]
        return f;
    return ((l2 / 3.0 + l1 / 3.0) + l0 / 6.0) + l3 / 6.0;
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
    double left;
    const bool evicted = s.errors.push(e, left);
    s.extremes.follow(s.errors, evicted, left, e, -DBL_MAX, DBL_MAX);
    const double hi = s.extremes.hi, lo = s.extremes.lo;
    // Without a range the newest error cannot be placed: alpha holds.
    if (!(hi - lo <= 0.0)) {
        const double r = (e - lo) / (hi - lo);
        if (s.ratio_count == 5) {
            for (std::size_t k = 0; k + 1 < 5; ++k) s.ratios[k] = s.ratios[k + 1];
            s.ratios[4] = r;
            s.alpha = median_of_five(s.ratios);
        } else {
            s.ratios[s.ratio_count++] = r;
            s.alpha = ratio_median(s.ratios, s.ratio_count);
        }
    }
    const double a = s.alpha;
    const double A = 1.0 - a;
    const double l0 = A * s.l0 + x * a;
    const double l1 = A * s.l1 + (s.l0 - A * l0);
    const double l2 = A * s.l2 + (s.l1 - A * l1);
    const double l3 = A * s.l3 + (s.l2 - A * l2);
    const double f = laguerre_filter(l0, l1, l2, l3);
    // A filter that overflow made non-finite would stay so for good: such an
    // input (its error already in the window) leaves the stages and the filter
    // as they were and gives nothing.
    if (!is_finite(f)) [[unlikely]]
        return std::nullopt;
    s.l0 = l0;
    s.l1 = l1;
    s.l2 = l2;
    s.l3 = l3;
    s.filt = f;
    if (!s.errors.full()) return std::nullopt;
    return f;
}

namespace {

// A fresh state over the batch with everything in locals. Each row's chain
// runs from the last filter value through the new error, its ratio and the
// median to the four stages; the parts that do not depend on the new error
// are formed beside it: the extremes of the errors that stay in the window
// (the new one is then compared with them alone), and the order of the four
// older ratios (the median of five is then the new ratio clamped between the
// middle two of them, in the total order).
void laguerre_fresh_route(AdaptiveLaguerreState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    std::vector<double> ring(p);
    std::size_t head = 0, len = 0;
    bool has_filt = false;
    double filt = 0.0, l0 = s.l0, l1 = s.l1, l2 = s.l2, l3 = s.l3, alpha = s.alpha;
    std::array<double, 5> ratios = s.ratios;
    std::size_t count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        if (!is_finite(x)) {
            out[i] = NO_VALUE;
            continue;
        }
        // The errors are never -0.0 (absolute values): equal ones are
        // identical, so the grouped compares give the one scan's values.
        double hi = -DBL_MAX, lo = DBL_MAX;
        if (len == p) {
            fold_extremes(ring.data(), head, hi, lo);
            fold_extremes(ring.data() + head + 1, p - head - 1, hi, lo);
        } else {
            fold_extremes(ring.data(), len, hi, lo);
        }
        double e;
        if (has_filt) {
            e = std::fabs(x - filt);
        } else {
            l0 = l1 = l2 = l3 = x;
            e = 0.0;
        }
        if (len == p) {
            ring[head] = e;
            head = head + 1 == p ? 0 : head + 1;
        } else {
            ring[len++] = e;
        }
        if (e > hi) hi = e;
        if (e < lo) lo = e;
        // Without a range the newest error cannot be placed: alpha holds.
        if (!(hi - lo <= 0.0)) {
            const double r = (e - lo) / (hi - lo);
            if (count == 5) {
                for (std::size_t k = 0; k + 1 < 5; ++k) ratios[k] = ratios[k + 1];
                ratios[4] = r;
                alpha = median_of_five(ratios);
            } else {
                ratios[count++] = r;
                alpha = ratio_median(ratios, count);
            }
        }
        const double a = alpha;
        const double A = 1.0 - a;
        const double n0 = A * l0 + x * a;
        const double n1 = A * l1 + (l0 - A * n0);
        const double n2 = A * l2 + (l1 - A * n1);
        const double n3 = A * l3 + (l2 - A * n2);
        const double f = laguerre_filter(n0, n1, n2, n3);
        if (!is_finite(f)) [[unlikely]] {
            out[i] = NO_VALUE;  // kept out, as in the step
            continue;
        }
        l0 = n0;
        l1 = n1;
        l2 = n2;
        l3 = n3;
        filt = f;
        has_filt = true;
        out[i] = len == p ? filt : NO_VALUE;
    }
    if (has_filt) s.filt = filt;
    for (std::size_t k = 0; k < len; ++k) s.errors.push(ring[len == p ? (head + k) % p : k]);
    s.extremes.rescan(s.errors, -DBL_MAX, DBL_MAX);
    s.l0 = l0;
    s.l1 = l1;
    s.l2 = l2;
    s.l3 = l3;
    s.alpha = alpha;
    s.ratios = ratios;
    s.ratio_count = static_cast<std::uint32_t>(count);
}

}  // namespace

void adaptive_laguerre_batch(AdaptiveLaguerreState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    // The route keeps its own copy of the errors; longer windows take the step.
    if (!s.filt && s.errors.size() == 0 && s.ratio_count == 0 && s.period <= (1u << 16)) {
        run_flat([&] { laguerre_fresh_route(s, in, out); });
        return;
    }
    run_flat([&] { local_batch(s, in, out, inline_step<adaptive_laguerre_update>); });
}

}  // namespace qx
