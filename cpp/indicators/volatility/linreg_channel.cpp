#include "indicators/volatility/linreg_channel.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

namespace qx {

namespace {

Result<RegressionChannelState> regression_channel_new(std::uint64_t period, double multiplier, std::uint64_t least,
                                                      const char* too_short, double ssr_offset) {
    if (period < least) return CoreError::invalid_period(too_short);
    if (period > MAX_PERIOD) return max_period_error();
    if (auto e = check_multiplier(multiplier)) return *e;
    RegressionChannelState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    s.multiplier = multiplier;
    const double n = static_cast<double>(period);
    s.sum_x = 0.5 * ((n - 1.0) * n);
    s.sum_x2 = ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0;
    s.denominator = s.sum_x2 * n - s.sum_x * s.sum_x;
    s.ssr_divisor = n - ssr_offset;
    return s;
}

}  // namespace

Result<RegressionChannelState> linreg_channel_state_new(std::uint64_t period, double multiplier) {
    return regression_channel_new(period, multiplier, 2, "linear regression channel needs period >= 2", 0.0);
}

Result<RegressionChannelState> standard_error_bands_state_new(std::uint64_t period, double multiplier) {
    return regression_channel_new(period, multiplier, 3, "standard error bands need period >= 3", 2.0);
}

namespace {

// Four lanes of doubles; each lane is one window and sees exactly the scalar
// operations (lane-wise IEEE arithmetic, never contracted into fused ones).
// The helpers are internal and always inlined: GCC's note that a 32-byte
// vector passed by value changes the calling convention without AVX concerns
// no call that is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));

[[gnu::always_inline]] inline v4d load4(const double* p) {
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
[[gnu::always_inline]] inline V splat(double x) {
    if constexpr (std::is_same_v<V, double>)
        return x;
    else
        return V{x, x, x, x};
}

// The fit of one window per lane: its mean, the line's slope and intercept
// relative to the mean, and the residual sum of squares. `at(i)` gives the
// lanes' i-th values, oldest first.
template <class V, class At>
[[gnu::always_inline]] inline void fit_lanes(const RegressionChannelState& s, At&& at, V& mean, V& slope, V& icpt,
                                             V& ssr) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    const V n = splat<V>(static_cast<double>(s.period));
    V total = splat<V>(-0.0);
    for (std::size_t i = 0; i < p; ++i) total = total + at(i);
    mean = total / n;
    V sy = splat<V>(0.0), sxy = splat<V>(0.0);
    for (std::size_t i = 0; i < p; ++i) {
        const V y = at(i) - mean;
        sy = sy + y;
        sxy = sxy + y * splat<V>(static_cast<double>(i));
    }
    const V sum_x = splat<V>(s.sum_x);
    slope = (sxy * n - sy * sum_x) / splat<V>(s.denominator);
    icpt = (sy - sum_x * slope) / n;
    ssr = splat<V>(0.0);
    for (std::size_t i = 0; i < p; ++i) {
        const V r = (at(i) - mean) - (splat<V>(static_cast<double>(i)) * slope + icpt);
        ssr = ssr + r * r;
    }
}

[[gnu::always_inline]] inline std::array<double, 3> finish(const RegressionChannelState& s, double mean, double slope,
                                                           double icpt, double ssr) {
    const double n = static_cast<double>(s.period);
    const double value = (n - 1.0) * slope + (mean + icpt);
    const double h = std::sqrt(ssr / s.ssr_divisor) * s.multiplier;
    return {value + h, value, value - h};
}

// fit_lanes for two groups of four windows at once (the windows ending at
// j .. j + 3 and j + 4 .. j + 7): the same operations per lane, the two
// groups' chains of additions interleaved so that neither waits on its own.
[[gnu::always_inline]] inline void fit_eight(const RegressionChannelState& s, const double* w, v4d (&mean)[2],
                                             v4d (&slope)[2], v4d (&icpt)[2], v4d (&ssr)[2]) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    const v4d n = splat<v4d>(static_cast<double>(s.period));
    v4d t0 = splat<v4d>(-0.0), t1 = splat<v4d>(-0.0);
    for (std::size_t i = 0; i < p; ++i) {
        t0 = t0 + load4(w + i);
        t1 = t1 + load4(w + 4 + i);
    }
    mean[0] = t0 / n;
    mean[1] = t1 / n;
    v4d sy0 = splat<v4d>(0.0), sxy0 = splat<v4d>(0.0), sy1 = splat<v4d>(0.0), sxy1 = splat<v4d>(0.0);
    for (std::size_t i = 0; i < p; ++i) {
        const v4d x = splat<v4d>(static_cast<double>(i));
        const v4d y0 = load4(w + i) - mean[0];
        const v4d y1 = load4(w + 4 + i) - mean[1];
        sy0 = sy0 + y0;
        sxy0 = sxy0 + y0 * x;
        sy1 = sy1 + y1;
        sxy1 = sxy1 + y1 * x;
    }
    const v4d sum_x = splat<v4d>(s.sum_x);
    const v4d den = splat<v4d>(s.denominator);
    slope[0] = (sxy0 * n - sy0 * sum_x) / den;
    slope[1] = (sxy1 * n - sy1 * sum_x) / den;
    icpt[0] = (sy0 - sum_x * slope[0]) / n;
    icpt[1] = (sy1 - sum_x * slope[1]) / n;
    v4d q0 = splat<v4d>(0.0), q1 = splat<v4d>(0.0);
    for (std::size_t i = 0; i < p; ++i) {
        const v4d x = splat<v4d>(static_cast<double>(i));
        const v4d r0 = (load4(w + i) - mean[0]) - (x * slope[0] + icpt[0]);
        const v4d r1 = (load4(w + 4 + i) - mean[1]) - (x * slope[1] + icpt[1]);
        q0 = q0 + r0 * r0;
        q1 = q1 + r1 * r1;
    }
    ssr[0] = q0;
    ssr[1] = q1;
}

// Bands of the full windows ending at positions [from, to) of buf, into
// res[3 * (j - from) ...]: eight windows at a time side by side, then four,
// then one.
inline void window_rows(const RegressionChannelState& s, const double* buf, std::size_t from, std::size_t to,
                        double* res) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    std::size_t j = from;
    for (; j + 8 <= to; j += 8) {
        v4d mean[2], slope[2], icpt[2], ssr[2];
        fit_eight(s, buf + (j + 1 - p), mean, slope, icpt, ssr);
        for (std::size_t g = 0; g < 2; ++g)
            for (std::size_t k = 0; k < 4; ++k) {
                const std::array<double, 3> b = finish(s, mean[g][k], slope[g][k], icpt[g][k], ssr[g][k]);
                std::memcpy(res + 3 * (j - from + 4 * g + k), b.data(), sizeof b);
            }
    }
    for (; j + 4 <= to; j += 4) {
        const double* w = buf + (j + 1 - p);
        v4d mean, slope, icpt, ssr;
        fit_lanes<v4d>(s, [w](std::size_t i) { return load4(w + i); }, mean, slope, icpt, ssr);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::array<double, 3> b = finish(s, mean[k], slope[k], icpt[k], ssr[k]);
            std::memcpy(res + 3 * (j - from + k), b.data(), sizeof b);
        }
    }
    for (; j < to; ++j) {
        const double* w = buf + (j + 1 - p);
        double mean, slope, icpt, ssr;
        fit_lanes<double>(s, [w](std::size_t i) { return w[i]; }, mean, slope, icpt, ssr);
        const std::array<double, 3> b = finish(s, mean, slope, icpt, ssr);
        std::memcpy(res + 3 * (j - from), b.data(), sizeof b);
    }
}

// Input rows per block of the batch route.
constexpr std::size_t BLOCK = 512;

}  // namespace

std::array<double, 3> regression_channel_bands(const RegressionChannelState& s) {
    double mean, slope, icpt, ssr;
    fit_lanes<double>(s, [&s](std::size_t i) { return s.ring[i]; }, mean, slope, icpt, ssr);
    return finish(s, mean, slope, icpt, ssr);
}

// The windows of a batch lie side by side in one buffer: the last period - 1
// values held, then the finite inputs of a block. Every full window's bands
// are computed there, eight windows at a time, and written to the row of its
// newest value; the window held then advances by the block's values.
void regression_channel_batch(RegressionChannelState& s, std::span<const double> in, Rows<3> out) {
    const std::size_t n = in.size();
    if (out.data.size() != 3 * n) internal_error("batch output length must equal input length");
    if (n == 0) return;
    const std::size_t p = static_cast<std::size_t>(s.period);
    const std::size_t keep = p - 1;
    ScratchBorrow scratch(checked_add(keep, checked_mul(BLOCK, 4)));
    double* buf = scratch.data();      // keep + BLOCK values
    double* res = buf + keep + BLOCK;  // 3 * BLOCK results
    // The values held before the block, oldest first: the last keep of them,
    // or every value since the window was empty.
    std::size_t held = s.ring.size() < keep ? s.ring.size() : keep;
    for (std::size_t k = 0; k < held; ++k) buf[k] = s.ring[s.ring.size() - held + k];
    double* o = out.data.data();
    for (std::size_t b = 0; b < n; b += BLOCK) {
        const std::size_t e = n - b > BLOCK ? b + BLOCK : n;
        std::size_t len = held;
        for (std::size_t i = b; i < e; ++i)
            if (is_finite(in[i])) buf[len++] = in[i];
        // Windows ending at position keep and after are full.
        if (keep < len) run_route([&] { window_rows(s, buf, keep, len, res); });
        std::size_t j = held;
        for (std::size_t i = b; i < e; ++i) {
            double* row = o + 3 * i;
            if (!is_finite(in[i])) {
                row[0] = row[1] = row[2] = NO_VALUE;
                continue;
            }
            if (j < keep)
                row[0] = row[1] = row[2] = NO_VALUE;
            else
                std::memcpy(row, res + 3 * (j - keep), 3 * sizeof(double));
            ++j;
        }
        for (std::size_t i = b; i < e; ++i)
            if (is_finite(in[i])) s.ring.push(in[i]);
        // The newest keep values go to the front for the next block.
        const std::size_t next = len < keep ? len : keep;
        std::memmove(buf, buf + (len - next), next * sizeof(double));
        held = next;
    }
}

}  // namespace qx
