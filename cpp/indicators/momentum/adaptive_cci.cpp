#include "indicators/momentum/adaptive_cci.hpp"

#include <cmath>

#include "core/period.hpp"

namespace qx {

namespace {
// 2/3 - 2/31, 2/31 and (2/31)^2: the efficiency ratio moves the constant
// between the 2-period and the 30-period exponential rate.
constexpr double ER_SPAN = 0.6021505376344085;
constexpr double ER_FLOOR = 0.06451612903225806;
constexpr double FLAT_ALPHA = 0.004162330905306971;
}  // namespace

Result<AdaptiveCciState> adaptive_cci_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("adaptive CCI needs period >= 2");
    AdaptiveCciState s;
    s.typical = WindowRing<double>(period);
    s.period = period;
    return s;
}

std::optional<double> adaptive_cci_update(AdaptiveCciState& s, const Candle& c) {
    const double tp = ((c.high + c.low) + c.close) / 3.0;
    s.typical.push(tp);
    if (!s.typical.full()) return std::nullopt;
    const double change = tp - s.typical.oldest();
    double volatility = 0.0;
    bool first = true;
    double prev = 0.0;
    s.typical.for_each([&](double v) {
        if (!first) volatility += std::fabs(v - prev);
        first = false;
        prev = v;
    });
    double alpha = FLAT_ALPHA;
    if (volatility > 0.0) {
        const double er = std::fabs(change) / volatility;
        const double sc = std::fmin(1.0, er) * ER_SPAN + ER_FLOOR;
        alpha = sc * sc;
    }
    const double n = static_cast<double>(s.period);
    double avg;
    if (!s.average) {
        double sum = -0.0;
        s.typical.for_each([&](double v) { sum += v; });
        avg = sum / n;
    } else {
        avg = (tp - *s.average) * alpha + *s.average;
    }
    s.average = avg;
    double dev = -0.0;
    s.typical.for_each([&](double v) { dev += std::fabs(v - avg); });
    const double md = dev / n;
    // A flat window (no move between its typical prices) has no deviation to
    // measure: 0, as a fresh window of identical candles gives. The average
    // may still lag behind the price there (a spike it has not yet forgotten,
    // or the rounding of its steps), and every value of the window would
    // then sit the same distance from it: its mean deviation would be that
    // lag, and the index +-66.67 whatever the lag.
    const double value = (md > 0.0) & (volatility != 0.0) ? (tp - avg) / (md * 0.015) : 0.0;
    s.last_value = value;
    return value;
}

}  // namespace qx
