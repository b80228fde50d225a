// Range-based volatility estimators: Parkinson (high-low range),
// Garman-Klass (range and open-to-close move) and Rogers-Satchell (high and
// low against open and close). Each keeps its per-bar terms over `period`
// bars and reports the annualised volatility in percent,
// sqrt(trading_periods) * sqrt(variance) * 100.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/zero_run.hpp"

namespace qx {

// One state for the three classes; they differ only in the per-bar term and
// in Parkinson's constant factor.
struct RangeVolState {
    std::optional<double> value;
    WindowRing<double> terms;  // the last `period` per-bar terms, oldest first
    std::uint64_t period = 0;
    std::uint64_t trading_periods = 0;
    double root_periods = 0.0;  // sqrt(trading_periods), taken once
    double term_sum = 0.0;
    std::uint64_t updates_since_resum = 0;
    ZeroRun zero_terms;  // zero terms in a row, up to the newest (flat bars)
    NonFiniteTerms non_finite;   // of `terms`

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    std::array<std::uint64_t, 2> periods() const { return {period, trading_periods}; }
    void reset() {
        terms.clear();
        value.reset();
        term_sum = 0.0;
        updates_since_resum = 0;
        zero_terms.clear();
        non_finite.clear();
    }
};

// period 0 or trading_periods 0 -> PeriodZero. No upper bound on `period`:
// the ring is reserved in full (std::bad_alloc when it cannot be).
Result<RangeVolState> range_vol_state_new(std::uint64_t period, std::uint64_t trading_periods);

// x when x > 0, else +0.0 (a NaN gives 0.0).
inline double variance_floor(double x) { return x > 0.0 ? x : 0.0; }

// (sqrt(trading_periods) * sqrt(variance_floor(v))) * 100, given the first
// root: never NaN, never negative.
inline double annualise_volatility(double v, double root_periods) {
    return (root_periods * std::sqrt(variance_floor(v))) * 100.0;
}

// The logs of price ratios are taken by log_ratio: finite for any two finite
// prices above zero (a low of 5e-324 beside a high about 100 gives a term of
// about 5.6e5, which the window's guard re-sums away once it has left, where
// the log of the rounded quotient would be infinite). A zero or negative price
// still gives what std::log of the quotient gives.
inline double parkinson_term(double h, double l) {
    const double x = log_ratio(h, l);
    return x * x;
}

inline double garman_klass_term(double o, double h, double l, double c) {
    const double hl = log_ratio(h, l);
    const double co = log_ratio(c, o);
    return (-0.3862943611198906 * co) * co + (0.5 * hl) * hl;
}

inline double rogers_satchell_term(double o, double h, double l, double c) {
    const double hc = log_ratio(h, c);
    const double ho = log_ratio(h, o);
    const double lc = log_ratio(l, c);
    const double lo = log_ratio(l, o);
    return std::fma(hc, ho, lc * lo);
}

enum class RangeEstimator { Parkinson, GarmanKlass, RogersSatchell };

namespace detail {

// The term pushed before the newest, once `t` has been pushed into `terms`
// and `gone` has left (0.0 while nothing leaves): the one before the newest
// in the ring, or, while the ring keeps only the newest, the one that has
// just left it (a window of one) or 0.0 (the first push).
[[gnu::always_inline]] inline double term_before_newest(const WindowRing<double>& terms, double gone) {
    const std::size_t n = terms.size();
    return n >= 2 ? terms[n - 2] : gone;
}

// The window's sum afresh, oldest first, from -0.0: the rhythm's re-sum and
// the guard's.
template <class View>
double range_terms_sum(const View& w) {
    double acc = -0.0;
    w.for_each([&](double v) { acc = acc + v; });
    return acc;
}

struct RangeTermsSum {
    double sum;
    NonFiniteTerms non_finite;
};

// Out of line, once the step's test has passed (the sum is not finite, or
// the term leaving may dwarf the window): the counts of non-finite terms
// follow the term that left and the one that arrived; while one is held the
// sum is the one they give, and otherwise the window is re-summed when the
// sum is not finite (the last such term has just left) or the term leaving
// dwarfs every term kept. By value both ways: the step keeps its sum in a
// register.
template <class View>
[[gnu::noinline, gnu::cold]] RangeTermsSum range_terms_guard(View w, NonFiniteTerms held, double gone,
                                                             double arrived, double sum) {
    if (!is_finite(gone)) held.leave(gone);
    if (!is_finite(arrived)) held.enter(arrived);
    if (held.any()) return {held.sum(), held};
    if (!is_finite(sum) || dwarfs_oldest_first(std::fabs(gone), w, abs_magnitude)) sum = range_terms_sum(w);
    return {sum, held};
}

}  // namespace detail

// Window, exact re-sum every `period` steps (warm-up included) and output for
// one per-bar term. Non-positive prices are not rejected: their terms are
// infinite or NaN, and while the window holds one the sum is what the counts
// of such terms give (an infinite variance reads +inf, a NaN one 0.0). The
// running sum is not rebuilt for ordinary input between the re-sums, but it
// is taken again from the window once the last such term has left, or a
// term dwarfing every term kept has (a low a hair above zero), so that
// neither stays in the result until the next re-sum. The step's test is
// against the larger of the two newest terms (both kept): flat bars give zero
// terms, and a test against a zero would read the window at each. An ordinary
// row makes its first half only, one compare against the newest term.
// A window of flat bars (every term 0) could still read the root of a
// residue, 5e-07, where its stated value is 0: the run of zero terms up to
// the newest tells that window apart, read only there.
template <RangeEstimator E>
[[gnu::always_inline]] inline std::optional<double> range_vol_push(RangeVolState& s, double t) {
    double gone;
    if (s.terms.push(t, gone)) s.term_sum = s.term_sum - gone;
    s.term_sum = t + s.term_sum;
    s.zero_terms.push(t);
    // First the test against the newest term alone, which passes wherever
    // the one against the larger of the two newest does (a term before the
    // newest that is not a number is held, so the sum it sees is NaN as
    // well); the term before the newest is read from the ring only once that
    // has passed, so an ordinary row neither keeps it nor compares with it.
    const double newest = std::fabs(t);
    if (needs_guard(std::fabs(gone), newest, s.term_sum)) [[unlikely]] {
        const double previous = std::fabs(detail::term_before_newest(s.terms, gone));
        const double kept = newest > previous ? newest : previous;
        if (needs_guard(std::fabs(gone), kept, s.term_sum)) {
            const auto r = detail::range_terms_guard(s.terms.view(), s.non_finite, gone, t, s.term_sum);
            s.term_sum = r.sum;
            s.non_finite = r.non_finite;
        }
    }
    if (++s.updates_since_resum == s.period) {
        s.term_sum = detail::range_terms_sum(s.terms);
        s.updates_since_resum = 0;
    }
    if (!s.terms.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double sum = s.zero_terms.held(s.period, s.term_sum);
    double variance;
    if constexpr (E == RangeEstimator::Parkinson)
        variance = (sum * 0.3606737602222412) / n;  // the fixed literal, not 1 / (4 ln 2) computed
    else
        variance = sum / n;
    const double out = annualise_volatility(variance, s.root_periods);
    s.value = out;
    return out;
}

inline std::optional<double> parkinson_update(RangeVolState& s, double high, double low) {
    return range_vol_push<RangeEstimator::Parkinson>(s, parkinson_term(high, low));
}
inline std::optional<double> garman_klass_update(RangeVolState& s, double o, double h, double l, double c) {
    return range_vol_push<RangeEstimator::GarmanKlass>(s, garman_klass_term(o, h, l, c));
}
inline std::optional<double> rogers_satchell_update(RangeVolState& s, double o, double h, double l, double c) {
    return range_vol_push<RangeEstimator::RogersSatchell>(s, rogers_satchell_term(o, h, l, c));
}

// Candle steps (update and the column batches).
inline std::optional<double> parkinson_update_candle(RangeVolState& s, const Candle& c) {
    return parkinson_update(s, c.high, c.low);
}
inline std::optional<double> garman_klass_update_candle(RangeVolState& s, const Candle& c) {
    return garman_klass_update(s, c.open, c.high, c.low, c.close);
}
inline std::optional<double> rogers_satchell_update_candle(RangeVolState& s, const Candle& c) {
    return rogers_satchell_update(s, c.open, c.high, c.low, c.close);
}

// The column batches: the candle-column row loop over the class's step,
// with the state in locals and the fused multiply-add as an instruction
// where the processor has one (the same doubles as the library call).
Status parkinson_batch(RangeVolState& s, std::span<const double> high, std::span<const double> low,
                       std::span<double> out);
Status garman_klass_batch(RangeVolState& s, std::span<const double> open, std::span<const double> high,
                          std::span<const double> low, std::span<const double> close, std::span<double> out);
Status rogers_satchell_batch(RangeVolState& s, std::span<const double> open, std::span<const double> high,
                             std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
