#include "indicators/momentum/smi.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "indicators/momentum/range_window_batch.hpp"

namespace qx {

Result<SmiState> smi_state_new(std::uint64_t period, std::uint64_t d_period, std::uint64_t d2_period) {
    if (period == 0 || d_period == 0 || d2_period == 0) return CoreError::period_zero();
    SmiState s;
    s.window = RangeWindow<false>(period);
    if (d_period > MAX_PERIOD || d2_period > MAX_PERIOD) return max_period_error();
    s.distance = EmaState::with_period(d_period);
    s.distance2 = EmaState::with_period(d2_period);
    s.range = EmaState::with_period(d_period);
    s.range2 = EmaState::with_period(d2_period);
    s.period = period;
    s.d_period = d_period;
    s.d2_period = d2_period;
    return s;
}

namespace {

// Rows [0, m) of a block of valid candles after the window has given their
// extremes (hh, ll; meaningful from row `first` on): the step's averages and
// value, with the four averages and the last value in locals for the block.
void smi_value_rows(SmiState& s, const double* hh, const double* ll, const double* c, std::size_t first,
                    std::size_t m, double* y) {
    EmaState d1 = s.distance, r1 = s.range, d2 = s.distance2, r2 = s.range2;
    std::optional<double> last = s.last_value;
    for (std::size_t k = 0; k < first; ++k) y[k] = NO_VALUE;
    std::size_t k = first;
    // Until every average is seeded: the step as written.
    for (; k < m && !(d1.seeded && r1.seeded && d2.seeded && r2.seeded); ++k) {
        const double h = hh[k], l = ll[k];
        const double mid = safe_midpoint(h, l);
        const std::optional<double> a = ema_chain(d2, ema_update(d1, c[k] - mid));
        const std::optional<double> b = ema_chain(r2, ema_update(r1, h - l));
        if (!a || !b) {
            y[k] = NO_VALUE;
        } else if (*b < SMI_LEAST_RANGE) {
            y[k] = last ? *last : NO_VALUE;
        } else {
            const double v = (*a * 100.0) / (*b * 0.5);
            last = v;
            y[k] = v;
        }
    }
    if (k < m) {
        // Every average seeded: the same steps on plain doubles. An input
        // that is not finite is passed over by its average, which then gives
        // nothing; an average that overflowed is not fed to the next one.
        const double ad1 = d1.alpha, md1 = d1.one_minus_alpha, ar1 = r1.alpha, mr1 = r1.one_minus_alpha;
        const double ad2 = d2.alpha, md2 = d2.one_minus_alpha, ar2 = r2.alpha, mr2 = r2.one_minus_alpha;
        double vd1 = d1.value, vr1 = r1.value, vd2 = d2.value, vr2 = r2.value;
        bool have_last = last.has_value();
        double lastv = have_last ? *last : 0.0;
        for (; k < m; ++k) {
            const double h = hh[k], l = ll[k];
            const double x = c[k] - safe_midpoint(h, l);
            const double w = h - l;
            bool a_ok = false, b_ok = false;
            if (is_finite(x)) {
                vd1 = std::fma(ad1, x, vd1 * md1);
                if (is_finite(vd1)) {
                    vd2 = std::fma(ad2, vd1, vd2 * md2);
                    a_ok = true;
                }
            }
            if (is_finite(w)) {
                vr1 = std::fma(ar1, w, vr1 * mr1);
                if (is_finite(vr1)) {
                    vr2 = std::fma(ar2, vr1, vr2 * mr2);
                    b_ok = true;
                }
            }
            if (!a_ok || !b_ok) {
                y[k] = NO_VALUE;
            } else if (vr2 < SMI_LEAST_RANGE) {
                y[k] = have_last ? lastv : NO_VALUE;
            } else {
                lastv = (vd2 * 100.0) / (vr2 * 0.5);
                have_last = true;
                y[k] = lastv;
            }
        }
        d1.value = vd1;
        r1.value = vr1;
        d2.value = vd2;
        r2.value = vr2;
        if (have_last) last = lastv;
    }
    s.distance = d1;
    s.range = r1;
    s.distance2 = d2;
    s.range2 = r2;
    s.last_value = last;
}

}  // namespace

Status smi_batch(SmiState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<double> out) {
    const double* c = close.data();
    double* y = out.data();
    return range_window_column_batch(
        s, s.window, high, low, close, out,
        [&](std::size_t b, std::size_t m, std::size_t first, double* hh, double* ll) {
            smi_value_rows(s, hh, ll, c + b, first, m, y + b);
        },
        [](SmiState& st, const Candle& cd) { return smi_update(st, cd); });
}

}  // namespace qx
