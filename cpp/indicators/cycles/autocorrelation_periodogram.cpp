/*
 * Estimates the dominant cycle length from the roofing-filtered price. For each lag from 3 to
 * max_period it correlates the newest three filtered values with the three at that lag. It turns
 * those correlations into a smoothed power per period and returns the power-weighted mean of the
 * periods that reach half the decaying peak. autocorrelation_periodogram_update keeps the filtered
 * history in a mirrored ring and runs spectrum_step once max_period + 3 values are held. The
 * per-period cosine and sine sums use a table built at construction when it fits, and cos and sin
 * on each step otherwise.
 */
#include "indicators/cycles/autocorrelation_periodogram.hpp"

#include <cmath>
#include <new>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Doubles in one 256-bit vector; table rows are padded to a multiple of it.
constexpr std::size_t LANES = 4;

// A buffer of n doubles whose pages are touched only when written.
AutocorrPeriodogramState::Buffer sized_buffer(std::uint64_t n) {
    AutocorrPeriodogramState::Buffer b;
    // Checked before resize so that the cast to size_t cannot shorten a huge request.
    if (n > b.max_size()) throw std::bad_alloc();
    b.resize(static_cast<std::size_t>(n));
    return b;
}

// n x 2pi / p, multiplied before the divide; the table and the direct route both call it, so they
// see the same angles. For n = 3, p = 12 it is pi/2.
double angle(std::uint64_t n, std::uint64_t p) {
    return (static_cast<double>(n) * TWO_PI) / static_cast<double>(p);
}

// The correlation of the newest three filtered values with the three values
// `n` steps earlier (f is newest first).
double lag_correlation(const double* f, std::size_t n, double sx, double sxx3) {
    const double y0 = f[n], y1 = f[n + 1], y2 = f[n + 2];
    const double sy = ((0.0 + y0) + y1) + y2;
    const double syy = y2 * y2 + (y1 * y1 + y0 * y0);
    const double sxy = f[2] * y2 + (f[1] * y1 + f[0] * y0);
    const double d = (syy * 3.0 - sy * sy) * sxx3;
    // Pearson correlation of three pairs, (3 sxy - sx sy) / sqrt((3 syy - sy^2)(3 sxx - sx^2)),
    // with sxx3 the second factor; a flat side makes d zero and the correlation 0.
    return d > 0.0 ? (sxy * 3.0 - sx * sy) / std::sqrt(d) : 0.0;
}

using V4 = double __attribute__((vector_size(32)));

// lag_correlation for the lags 3 .. hi, four lags to a vector: every lane
// runs the scalar operations in their order, and square root and division
// round as their scalar forms do.
[[gnu::target("avx2")]] void lag_correlations_avx2(const double* f, double* corr, std::size_t hi, double sx,
                                                    double sxx3) {
    const V4 x0 = {f[0], f[0], f[0], f[0]}, x1 = {f[1], f[1], f[1], f[1]}, x2 = {f[2], f[2], f[2], f[2]};
    const V4 vsx = {sx, sx, sx, sx}, vsxx3 = {sxx3, sxx3, sxx3, sxx3};
    const V4 zero = {0.0, 0.0, 0.0, 0.0}, three = {3.0, 3.0, 3.0, 3.0};
    std::size_t n = 3;
    // Runs while the vector's last lag n + 3 is at most hi, and the scalar loop finishes the rest:
    // for hi = 6, lags 3 to 6 take one vector and none remain.
    for (; n + 4 <= hi + 1; n += 4) {
        V4 y0, y1, y2;
        __builtin_memcpy(&y0, f + n, sizeof y0);
        __builtin_memcpy(&y1, f + n + 1, sizeof y1);
        __builtin_memcpy(&y2, f + n + 2, sizeof y2);
        const V4 sy = ((zero + y0) + y1) + y2;
        const V4 syy = y2 * y2 + (y1 * y1 + y0 * y0);
        const V4 sxy = x2 * y2 + (x1 * y1 + x0 * y0);
        const V4 d = (syy * three - sy * sy) * vsxx3;
        // The division runs on every lane before the test, and lanes whose d is not positive are
        // replaced below.
        const V4 r = (sxy * three - vsx * sy) / __builtin_ia32_sqrtpd256(d);
        const V4 c = d > zero ? r : zero;  // NaN fails the test too
        __builtin_memcpy(corr + n, &c, sizeof c);
    }
    for (; n <= hi; ++n) corr[n] = lag_correlation(f, n, sx, sxx3);
}

// C and S of K * 4 neighbouring periods, kept in registers while the lags
// pass: each sum still runs over the lags in ascending order from 0.0.
template <std::size_t K>
[[gnu::always_inline]] inline void table_block(AutocorrPeriodogramState& s, std::size_t j0, std::size_t lags) {
    const std::size_t cols = s.table_cols;
    V4 c[K], sn[K];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) c[k] = sn[k] = V4{0.0, 0.0, 0.0, 0.0};
    // Offset by 3 so that table row r pairs with lag r + 3.
    const double* corr = s.correlations.data() + 3;
    const double* cr = s.cosines.data() + j0;
    const double* sr = s.sines.data() + j0;
    for (std::size_t r = 0; r < lags; ++r, cr += cols, sr += cols) {
        const V4 cv = {corr[r], corr[r], corr[r], corr[r]};
#pragma GCC unroll 4
        for (std::size_t k = 0; k < K; ++k) {
            V4 tc, ts;
            __builtin_memcpy(&tc, cr + 4 * k, sizeof tc);
            __builtin_memcpy(&ts, sr + 4 * k, sizeof ts);
            c[k] = c[k] + cv * tc;
            sn[k] = sn[k] + cv * ts;
        }
    }
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
        __builtin_memcpy(s.sum_cos.data() + j0 + 4 * k, &c[k], sizeof c[k]);
        __builtin_memcpy(s.sum_sin.data() + j0 + 4 * k, &sn[k], sizeof sn[k]);
    }
}

// C and S of every period from the table, four periods to a vector.
void table_sums(AutocorrPeriodogramState& s) {
    const std::size_t cols = s.table_cols;
    const std::size_t lags = static_cast<std::size_t>(s.max_period) - 2;
    std::size_t j = 0;
    // cols is a multiple of 4, so the remainder is 0, 4, 8 or 12 columns. For min 10, max 48, the
    // 39 periods pad to 40 columns: two blocks of 16, then table_block<2>.
    for (; j + 4 * LANES <= cols; j += 4 * LANES) table_block<4>(s, j, lags);
    // The rest in one block, so that its sums too advance side by side.
    switch ((cols - j) / LANES) {
        case 3: table_block<3>(s, j, lags); break;
        case 2: table_block<2>(s, j, lags); break;
        case 1: table_block<1>(s, j, lags); break;
        default: break;
    }
}

double spectrum_step(AutocorrPeriodogramState& s) {
    const std::size_t lo = static_cast<std::size_t>(s.min_period);
    const std::size_t hi = static_cast<std::size_t>(s.max_period);
    const double* f = s.filtered.data() + s.head;

    // The x-side sums over the newest three values, shared by every lag, added in the order
    // lag_correlation uses for y.
    const double sx = ((0.0 + f[0]) + f[1]) + f[2];
    const double sxx = f[2] * f[2] + (f[1] * f[1] + f[0] * f[0]);
    const double sxx3 = sxx * 3.0 - sx * sx;
    double* corr = s.correlations.data();
    if (simd_level() != SimdLevel::Scalar)
        lag_correlations_avx2(f, corr, hi, sx, sxx3);
    else
        for (std::size_t n = 3; n <= hi; ++n) corr[n] = lag_correlation(f, n, sx, sxx3);

    // The peak decays by 0.5% per output, so after the spectrum weakens, smaller powers can set
    // the normalisation again.
    s.max_power = s.max_power * 0.995;
    double* power = s.power.data();
    // Zeroed once after construction or reset: the buffer starts uninitialised, and each power is
    // smoothed from its previous value.
    if (!s.power_zeroed) {
        for (std::size_t p = lo; p <= hi; ++p) power[p] = 0.0;
        s.power_zeroed = true;
    }
    if (s.has_table()) table_sums(s);
    for (std::size_t p = lo; p <= hi; ++p) {
        double c, sn;
        if (s.has_table()) {
            c = s.sum_cos[p - lo];
            sn = s.sum_sin[p - lo];
        } else {
            c = 0.0;
            sn = 0.0;
            for (std::size_t n = 3; n <= hi; ++n) {
                const double t = angle(n, p);
                c = c + corr[n] * std::cos(t);
                sn = sn + corr[n] * std::sin(t);
            }
        }
        const double sq = sn * sn + c * c;
        // 0.8 of the old power plus 0.2 x sq^2, the squared magnitude squared again.
        power[p] = power[p] * 0.8 + (sq * 0.2) * sq;
        if (power[p] > s.max_power) s.max_power = power[p];
    }

    const double lo_d = static_cast<double>(s.min_period);
    const double hi_d = static_cast<double>(s.max_period);
    if (!(s.max_power > 0.0)) return lo_d;
    double num = 0.0, den = 0.0;
    for (std::size_t p = lo; p <= hi; ++p) {
        const double w = power[p] / s.max_power;
        // Only periods with at least half the peak vote, weighted by their share: powers 1.0 at 20
        // and 0.5 at 30 give (20 + 15) / 1.5 = 23.33.
        if (w >= 0.5) {
            num = num + static_cast<double>(p) * w;
            den = den + w;
        }
    }
    if (!(den > 0.0)) return lo_d;
    const double d = num / den;
    return d < lo_d ? lo_d : (d > hi_d ? hi_d : d);
}

}  // namespace

// Keeps the parameters, buffers and table; held = 0 makes the history refill before the next
// spectrum, and power_zeroed = false re-zeroes the power then.
void AutocorrPeriodogramState::reset() {
    roofing.clear();
    last.reset();
    head = 0;
    held = 0;
    power_zeroed = false;
    max_power = 0.0;
}

Result<AutocorrPeriodogramState> autocorrelation_periodogram_state_new(std::uint64_t min_period,
                                                                         std::uint64_t max_period) {
    if (min_period == 0 || max_period == 0) return CoreError::period_zero();
    if (min_period < 4 || max_period <= min_period)
        return CoreError::invalid_period("autocorrelation periodogram needs AvgLength < min_period < max_period");
    // The roofing filter below takes 10 and max_period as its two periods, so max_period must
    // exceed 10.
    if (max_period <= 10) return CoreError::invalid_period("lp_period must be strictly less than hp_period");

    AutocorrPeriodogramState s;
    s.min_period = min_period;
    s.max_period = max_period;
    s.roofing = roofing_filter_state_new(10, max_period);
    // Each filtered value is stored twice, span apart, so the ring has 2 x (max_period + 3) slots.
    const std::uint64_t span = checked_add(max_period, 3);
    s.filtered = sized_buffer(checked_mul(span, 2));
    s.span = static_cast<std::size_t>(span);
    s.power = sized_buffer(checked_add(max_period, 1));
    s.correlations = sized_buffer(checked_add(max_period, 1));

    // (max_period + 1 - min_period) periods by (max_period - 2) lags; a product
    // past 64 bits is past the limit too.
    const std::uint64_t periods = max_period + 1 - min_period;
    const std::uint64_t lags = max_period - 2;
    std::uint64_t pairs = 0;
    // An overflowing product, or one above AUTOCORR_TABLE_LIMIT, builds no table; table_cols stays
    // 0 and the step evaluates cos and sin itself.
    if (!__builtin_mul_overflow(periods, lags, &pairs) && pairs <= AUTOCORR_TABLE_LIMIT) {
        // The period count is rounded up to a multiple of four; padded columns stay zero and their
        // sums are never read.
        const std::size_t cols = static_cast<std::size_t>((periods + LANES - 1) / LANES * LANES);
        s.cosines.assign(cols * lags, 0.0);
        s.sines.assign(cols * lags, 0.0);
        for (std::uint64_t n = 3; n <= max_period; ++n)
            for (std::uint64_t p = min_period; p <= max_period; ++p) {
                const double t = angle(n, p);
                const std::size_t at = static_cast<std::size_t>((n - 3) * cols + (p - min_period));
                s.cosines[at] = std::cos(t);
                s.sines[at] = std::sin(t);
            }
        s.sum_cos.assign(cols, 0.0);
        s.sum_sin.assign(cols, 0.0);
        s.table_cols = cols;
    }
    return s;
}

std::optional<double> autocorrelation_periodogram_update(AutocorrPeriodogramState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = roofing_filter_update(s.roofing, x);
    if (!f) return std::nullopt;
    // The head steps backward, so the newest value sits at the lowest index. Writing it at head
    // and head + span keeps span ordered values from head without wrapping.
    s.head = s.head == 0 ? s.span - 1 : s.head - 1;
    s.filtered[s.head] = *f;
    s.filtered[s.head + s.span] = *f;
    // held saturates at span. The first spectrum comes on the span-th filtered value, since lag
    // max_period reads index max_period + 2.
    if (s.held < s.span) {
        ++s.held;
        if (s.held < s.span) return std::nullopt;
    }
    // The spectrum in the copy built for the processor's vector width.
    double d = 0.0;
    run_route([&] { d = spectrum_step(s); });
    s.last = d;
    return d;
}

void autocorrelation_periodogram_batch(AutocorrPeriodogramState& s, std::span<const double> in,
                                       std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<autocorrelation_periodogram_update>); });
}

}  // namespace qx
