#include "indicators/momentum/mom_roc.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

template <LagFormula F>
Result<LagRateState<F>> lag_rate_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    LagRateState<F> s;
    s.window = WindowRing<double>(period + 1);  // period <= MAX_PERIOD: no wrap
    s.period = period;
    return s;
}

namespace {

// lag_formula on two lanes (SSE2 is part of the baseline instruction set):
// the same operations in the same order, so the same doubles.
template <LagFormula F>
inline __m128d lag_formula_x2(__m128d x, __m128d p) {
    if constexpr (F == LagFormula::Mom) {
        return _mm_sub_pd(x, p);
    } else {
        const __m128d hundred = _mm_set1_pd(100.0);
        __m128d r;
        if constexpr (F == LagFormula::Roc) r = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(x, p), p), hundred);
        if constexpr (F == LagFormula::Rocp) r = _mm_div_pd(_mm_sub_pd(x, p), p);
        if constexpr (F == LagFormula::Rocr) r = _mm_div_pd(x, p);
        if constexpr (F == LagFormula::Rocr100) r = _mm_mul_pd(_mm_div_pd(x, p), hundred);
        // Lanes whose lagged price is 0.0 of either sign become +0.0.
        return _mm_andnot_pd(_mm_cmpeq_pd(p, _mm_setzero_pd()), r);
    }
}

// Rows from .. n-1 against the input `p` rows back; with Add, each result is
// added to what the row holds (acc + r). With Check, also tells whether every
// x[from .. n) is finite (the rows are meaningless otherwise).
template <LagFormula F, bool Add, bool Check>
bool lag_rows(const double* x, std::size_t from, std::size_t n, std::size_t p, double* o) {
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d bad = _mm_setzero_pd();
    std::size_t i = from;
    for (; i + 2 <= n; i += 2) {
        const __m128d xv = _mm_loadu_pd(x + i);
        // The exponent field alone equals +inf exactly when it is all ones.
        if constexpr (Check) bad = _mm_or_pd(bad, _mm_cmpeq_pd(_mm_and_pd(xv, inf), inf));
        __m128d r = lag_formula_x2<F>(xv, _mm_loadu_pd(x + i - p));
        if constexpr (Add) r = _mm_add_pd(_mm_loadu_pd(o + i), r);
        _mm_storeu_pd(o + i, r);
    }
    bool ok = _mm_movemask_pd(bad) == 0;
    for (; i < n; ++i) {
        if constexpr (Check) ok &= is_finite(x[i]);
        const double r = lag_formula<F>(x[i], x[i - p]);
        o[i] = Add ? o[i] + r : r;
    }
    return ok;
}

// Over finite input every element is accepted, so the accepted history is the
// window (oldest first) followed by the input, and row i's lagged price is the
// entry `period` places before in[i] in that history. The rows read it there
// directly and leave the state alone; lag_rate_commit then brings the state
// up to date. With Check the rows are computed optimistically and the result
// tells whether the input was all finite after all.
template <LagFormula F, bool Add, bool Check>
bool lag_rate_rows(const LagRateState<F>& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = static_cast<std::size_t>(s.period);
    const std::size_t held = s.window.size();
    const double* x = in.data();
    double* o = out.data();
    // Row i has a value once held + i >= p.
    const std::size_t first = held >= p ? 0 : p - held;
    bool ok = true;
    std::size_t i = 0;
    for (const std::size_t end = std::min(first, n); i < end; ++i) {
        if constexpr (Check) ok &= is_finite(x[i]);
        o[i] = NO_VALUE;
    }
    for (const std::size_t end = std::min(p, n); i < end; ++i) {
        if constexpr (Check) ok &= is_finite(x[i]);
        const double r = lag_formula<F>(x[i], s.window[held + i - p]);
        o[i] = Add ? o[i] + r : r;
    }
    if (i < n) ok &= lag_rows<F, Add, Check>(x, i, n, p, o);
    return ok;
}

// The state after all-finite input: the last result and the window's new tail.
template <LagFormula F>
void lag_rate_commit(LagRateState<F>& s, std::span<const double> in) {
    const std::size_t n = in.size();
    if (n == 0) return;
    const std::size_t p = static_cast<std::size_t>(s.period);
    const std::size_t held = s.window.size();
    const double* x = in.data();
    if (held + n > p) s.last = lag_formula<F>(x[n - 1], n > p ? x[n - 1 - p] : s.window[held + (n - 1) - p]);
    // Only the last period + 1 inputs can remain in the window.
    for (std::size_t k = n > p + 1 ? n - (p + 1) : 0; k < n; ++k) s.window.push(x[k]);
}

}  // namespace

template <LagFormula F>
void lag_rate_batch(LagRateState<F>& s, std::span<const double> in, std::span<double> out) {
    if (lag_rate_rows<F, false, true>(s, in, out)) {
        lag_rate_commit(s, in);
        return;
    }
    default_batch(s, in, out, lag_rate_update<F>);  // rewrites every row from the untouched state
}

void roc_batch_finite(RocState& s, std::span<const double> in, std::span<double> out) {
    lag_rate_rows<LagFormula::Roc, false, false>(s, in, out);
    lag_rate_commit(s, in);
}

void roc_batch_finite_add(RocState& s, std::span<const double> in, std::span<double> acc) {
    lag_rate_rows<LagFormula::Roc, true, false>(s, in, acc);
    lag_rate_commit(s, in);
}

template Result<MomState> lag_rate_new(std::uint64_t);
template Result<RocState> lag_rate_new(std::uint64_t);
template Result<RocpState> lag_rate_new(std::uint64_t);
template Result<RocrState> lag_rate_new(std::uint64_t);
template Result<Rocr100State> lag_rate_new(std::uint64_t);
template void lag_rate_batch(MomState&, std::span<const double>, std::span<double>);
template void lag_rate_batch(RocState&, std::span<const double>, std::span<double>);
template void lag_rate_batch(RocpState&, std::span<const double>, std::span<double>);
template void lag_rate_batch(RocrState&, std::span<const double>, std::span<double>);
template void lag_rate_batch(Rocr100State&, std::span<const double>, std::span<double>);

}  // namespace qx
