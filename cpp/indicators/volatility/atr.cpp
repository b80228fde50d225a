#include "indicators/volatility/atr.hpp"

#include <cmath>

#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/volatility/atr_scan.hpp"

namespace qx {

Result<AtrState> atr_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AtrState s;
    s.period = period;
    s.period_minus_one = static_cast<double>(period - 1);
    s.inv_period = 1.0 / static_cast<double>(period);
    return s;
}

namespace {

void require_equal_columns(std::span<const double> high, std::span<const double> low,
                           std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n || out.size() != n)
        internal_error("high, low, close and the output must be equal length");
}

// From a fresh state with at least `period` rows: the seed sum over the first
// `period` rows (high[0] - low[0] equals -0.0 + that range), NaN before the
// seed row and the seed mean in it. Returns the sum; the mean is out[period-1].
double fresh_seed(std::size_t p, const double* h, const double* l, const double* c, double* out) {
    double s = h[0] - l[0];
    for (std::size_t i = 1; i < p; ++i) s = s + true_range(h[i], l[i], c[i - 1]);
    for (std::size_t i = 0; i + 1 < p; ++i) out[i] = NO_VALUE;
    out[p - 1] = s / static_cast<double>(p);
    return s;
}

void write_back_seeded(AtrState& s, double seed_sum, double atr, double last_close) {
    s.prev_close = last_close;
    s.seed_sum = seed_sum;
    s.seed_count = s.period;
    s.atr = atr;
    s.seeded = true;
}

// The fast route on a fresh state with n >= period: true when every row fits
// the kernel (detail::atr_row_fits) and the rows and state are written;
// false, with the state untouched, otherwise.
bool fast_route(AtrState& s, const double* h, const double* l, const double* c, std::size_t n, double* out) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    bool fits = true;
    for (std::size_t i = 0; i < p; ++i) fits &= detail::atr_row_fits(h[i], l[i], c[i], FAST_ABS_LIMIT);
    if (!fits) return false;
    const double sum = fresh_seed(p, h, l, c, out);
    double atr = out[p - 1];
    if (p < n) {
        // atr_t = a * atr_(t-1) + b * tr_t, the recurrence with its factors split.
        const double b = s.inv_period;
        const double a = s.period_minus_one * s.inv_period;
        if (!kernel_by_level(detail::atr_tail_fast_scalar, detail::atr_tail_fast_avx2, h, l, c, p, n, a, b, atr, out,
                             atr))
            return false;
    }
    write_back_seeded(s, sum, atr, c[n - 1]);
    return true;
}

}  // namespace

namespace {
// Every row through the step.
void atr_step_rows(AtrState& s, const double* h, const double* l, const double* c, std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> v = atr_update(s, h[i], l[i], c[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

void atr_batch_recurrence(AtrState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, std::span<double> out);
}  // namespace

// The recurrence below carries the average unchecked: a non-finite average
// stays non-finite to the end, so a finite end shows it never left the finite
// values and every row equals the step's. Otherwise the step, which keeps such
// candles out, runs the call again from the state on entry.
void atr_batch(AtrState& s, std::span<const double> high, std::span<const double> low,
               std::span<const double> close, std::span<double> out) {
    require_equal_columns(high, low, close, out);
    const AtrState before = s;
    atr_batch_recurrence(s, high, low, close, out);
    if (!s.seeded || std::isfinite(s.atr)) [[likely]]
        return;
    s = before;
    atr_step_rows(s, high.data(), low.data(), close.data(), high.size(), out.data());
}

namespace {
void atr_batch_recurrence(AtrState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    const double* h = high.data();
    const double* l = low.data();
    const double* c = close.data();
    // Rows until the seed is taken go through the step itself (a fresh state
    // sums its seed in one loop); once seeded, the rest is the recurrence
    // alone, with the previous close read from the column.
    std::size_t i = 0;
    if (s.is_fresh() && n >= s.period) {
        const std::size_t p = static_cast<std::size_t>(s.period);
        const double sum = fresh_seed(p, h, l, c, out.data());
        write_back_seeded(s, sum, out[p - 1], c[p - 1]);
        i = p;
    } else {
        for (; i < n && !s.seeded; ++i) {
            const std::optional<double> v = atr_update(s, h[i], l[i], c[i]);
            out[i] = v ? *v : NO_VALUE;
        }
    }
    if (i == n) return;
    if (i == 0) {
        // Seeded on entry: the first row measures against the stored close.
        out[0] = *atr_update(s, h[0], l[0], c[0]);
        i = 1;
        if (i == n) return;
    }
    double atr = s.atr;
    kernel_by_level(detail::atr_tail_exact_scalar, detail::atr_tail_exact_fma, h, l, c, i, n, s.period_minus_one,
                    s.inv_period, atr, out.data());
    s.atr = atr;
    s.prev_close = c[n - 1];
}
}  // namespace

void atr_batch_fast(AtrState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, std::span<double> out) {
    require_equal_columns(high, low, close, out);
    const std::size_t n = high.size();
    if (s.is_fresh() && n >= s.period && fast_route(s, high.data(), low.data(), close.data(), n, out.data())) return;
    atr_batch(s, high, low, close, out);
}

Status atr_column_batch(AtrState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out) {
    require_equal_columns(high, low, close, out);
    const std::size_t n = high.size();
    const std::size_t k = detail::atr_head_rows(s, n);
    if (simd_level() == SimdLevel::Scalar || k == n) {
        if (!validate_hlc_columns(high, low, close)) return StaticError{ATR_COLUMNS_MESSAGE};
        atr_batch(s, high, low, close, out);
        return Status::ok();
    }
    // The head rows are checked before the step runs them; the recurrence
    // checks its own rows while it reads them, and a failure there puts the
    // state back as it was on entry.
    if (!validate_hlc_columns(high.first(k), low.first(k), close.first(k))) return StaticError{ATR_COLUMNS_MESSAGE};
    const AtrState before = s;
    atr_batch(s, high.first(k), low.first(k), close.first(k), out.first(k));
    double atr = s.atr;
    if (!detail::atr_tail_checked_fma(high.data(), low.data(), close.data(), k, n, s.period_minus_one, s.inv_period,
                                      atr, out.data())) {
        s = before;
        return StaticError{ATR_COLUMNS_MESSAGE};
    }
    if (!std::isfinite(atr)) [[unlikely]] {
        // The average overflowed on the way (see atr_batch): the step again.
        s = before;
        atr_step_rows(s, high.data(), low.data(), close.data(), n, out.data());
        return Status::ok();
    }
    s.atr = atr;
    s.prev_close = close[n - 1];
    return Status::ok();
}

Status atr_column_batch_fast(AtrState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, std::span<double> out) {
    require_equal_columns(high, low, close, out);
    // Valid eligible columns pass the kernel's own row test, which is the
    // column check and the magnitude test at once. Any other input, and any
    // state that is not fresh, takes the checked exact batch.
    const std::size_t n = high.size();
    if (s.is_fresh() && n >= s.period && fast_route(s, high.data(), low.data(), close.data(), n, out.data()))
        return Status::ok();
    return atr_column_batch(s, high, low, close, out);
}

namespace detail {

void atr_tail_exact_scalar(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                           double nm1, double inv, double& atr, double* out) {
    atr_tail_exact_body(h, l, c, start, n, nm1, inv, atr, out);
}

bool atr_tail_fast_scalar(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                          double a, double b, double atr, double* out, double& last) {
    AtrScalarGroups groups(a, b);
    return atr_fast_tail(h, l, c, start, n, a, b, atr, out, last, groups);
}

}  // namespace detail

}  // namespace qx
