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

// Bands of the full windows ending at positions [from, to) of buf, into
// res[3 * (j - from) ...]: four windows at a time side by side.
inline void window_rows(const RegressionChannelState& s, const double* buf, std::size_t from, std::size_t to,
                        double* res) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    std::size_t j = from;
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
// are computed there, four windows at a time, and written to the row of its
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
