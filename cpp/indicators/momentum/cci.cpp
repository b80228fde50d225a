/*
 * Builds and steps the CCI and the stochastic CCI. cci_update keeps a running sum of the
 * typical-price ring and rebuilds it exactly every `period` updates. It then takes the mean
 * absolute deviation in one pass over the ring's two contiguous runs. stochastic_cci_update feeds
 * each CCI output into a range window of the same period and reports where the output lies in that
 * window's range.
 */
#include "indicators/momentum/cci.hpp"

#include <cfloat>
#include <cmath>
#include <utility>

#include "core/period.hpp"
#include "core/running_sum.hpp"

namespace qx {

Result<CciState> cci_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CciState s;
    s.typical = WindowRing<double>(period);
    s.period = period;
    return s;
}

Result<StochasticCciState> stochastic_cci_state_new(std::uint64_t period) {
    // The stochastic variant inherits the CCI period checks, and any failure is passed straight up
    // as its error.
    Result<CciState> cci = cci_state_new(period);
    if (!cci) return cci.error();
    StochasticCciState s;
    s.cci = std::move(cci).value();
    s.values = RangeWindow<false>(period);
    s.period = period;
    return s;
}

namespace {

// Called out of line and only rarely: true when every stored typical price equals tp exactly.
[[gnu::noinline, gnu::cold]] bool cci_window_flat(const WindowRing<double>& w, double tp) {
    bool flat = true;
    w.for_each([&](double v) { flat &= v == tp; });
    return flat;
}

// dev plus |v - mean| for the values from p to e, in their order: four to a
// turn of the loop, so the row's one long pass spends its instructions on
// the deviations rather than on the loop, and more of the next row's work
// fits beside the wait of its additions.
[[gnu::always_inline]] inline double add_deviations(double dev, const double* p, const double* e, double mean) {
    // Four values per turn, still added strictly in order, so the result matches a plain loop bit
    // for bit.
    for (; e - p >= 4; p += 4) {
        dev += std::fabs(p[0] - mean);
        dev += std::fabs(p[1] - mean);
        dev += std::fabs(p[2] - mean);
        dev += std::fabs(p[3] - mean);
    }
    for (; p != e; ++p) dev += std::fabs(*p - mean);
    return dev;
}

}  // namespace

std::optional<double> cci_update(CciState& s, const Candle& c) {
    const double tp = ((c.high + c.low) + c.close) / 3.0;
    double old;
    if (s.typical.push(tp, old)) s.sum = s.sum - old;
    s.sum = s.sum + tp;
    guard_sums(s.typical, old, tp, abs_magnitude, [](RingView<double> w) { return window_sum(w); }, s.sum);
    // Warm-up updates count too, so with period 3 the sum is rebuilt on the third candle, exactly
    // when the window first fills.
    s.since_resum += 1;
    if (s.since_resum == s.period) {
        double acc = -0.0;
        s.typical.for_each([&](double v) { acc += v; });
        s.sum = acc;
        s.since_resum = 0;
    }
    if (!s.typical.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double mean = s.sum / n;
    const RingView<double> w = s.typical.view();
    // The run from head to len and then the run from the buffer's start to head together cover
    // each stored value once.
    const double dev = add_deviations(add_deviations(-0.0, w.buf + w.head, w.buf + w.len, mean), w.buf,
                                      w.buf + w.head, mean);
    const double md = dev / n;
    // The cheap test comes first: only a deviation at or below 2^-40 of the sum's magnitude leads
    // to a check that the window is flat.
    if (md <= std::fabs(s.sum) * CCI_NEAR) [[unlikely]] {
        if (md == 0.0 || cci_window_flat(s.typical, tp)) return 0.0;
    }
    return (tp - mean) / (md * s.factor);
}

std::optional<double> stochastic_cci_update(StochasticCciState& s, const Candle& c) {
    const std::optional<double> cci = cci_update(s.cci, c);
    if (!cci) return std::nullopt;
    const double v = *cci;
    s.values.push(v > -DBL_MAX ? v : -DBL_MAX, v < DBL_MAX ? v : DBL_MAX);
    if (!s.values.full()) return std::nullopt;
    const double hi = s.values.highest();
    const double lo = s.values.lowest();
    // With a high of 120 and a low of -80, a CCI of 20 gives (20 + 80) / 200 * 100 = 50.
    const double range = hi - lo;
    if (range == 0.0) return 50.0;
    return ((v - lo) / range) * 100.0;
}

}  // namespace qx
