#include "indicators/order_flow/spread_impact.hpp"

#include <cmath>

#include "core/period.hpp"

namespace qx {

Result<RealizedSpreadState> realized_spread_state_new(std::uint64_t horizon) {
    if (auto e = check_period(horizon)) return *e;
    RealizedSpreadState s;
    s.horizon = horizon;
    s.pending = WindowRing<std::array<double, 3>>(horizon);
    return s;
}

std::optional<double> realized_spread_step(RealizedSpreadState& s, double price, double, bool is_buy, double mid) {
    std::array<double, 3> old;
    if (!s.pending.push({is_buy ? 1.0 : -1.0, price, mid}, old)) return std::nullopt;
    s.ready = true;
    const double s0 = old[0], p0 = old[1], m0 = old[2];
    return ((p0 - mid) * (s0 + s0)) / m0 * 10000.0;
}

Result<RollMeasureState> roll_measure_state_new(std::uint64_t period) {
    if (period < 3) return CoreError::invalid_period("Roll measure needs period >= 3");
    if (period > MAX_PERIOD) return max_period_error();
    RollMeasureState s;
    s.period = period;
    s.changes = WindowRing<double>(period);
    s.work.reserve(static_cast<std::size_t>(period));
    return s;
}

std::optional<double> roll_measure_step(RollMeasureState& s, double price, double, bool) {
    if (!s.prev) {
        s.prev = price;
        return std::nullopt;
    }
    const double d = price - *s.prev;
    s.prev = price;
    s.changes.push(d);
    if (!s.changes.full()) return std::nullopt;
    s.work.clear();
    s.changes.for_each([&](double v) { s.work.push_back(v); });
    const std::size_t n = s.work.size();
    double sum = -0.0;
    for (double v : s.work) sum += v;
    const double m = sum / static_cast<double>(n);
    double acc = 0.0;
    for (std::size_t i = 1; i < n; ++i) acc += (s.work[i] - m) * (s.work[i - 1] - m);
    const double c = acc / (static_cast<double>(n) - 1.0);
    if (c < 0.0) return 2.0 * std::sqrt(-c);
    return 0.0;
}

Result<AmihudIlliquidityState> amihud_illiquidity_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AmihudIlliquidityState s;
    s.period = period;
    s.ratios = WindowRing<double>(period);
    return s;
}

std::optional<double> amihud_illiquidity_step(AmihudIlliquidityState& s, double price, double size, bool) {
    if (size == 0.0) return s.current;
    if (!s.prev) {
        s.prev = price;
        return std::nullopt;
    }
    const double r = std::log(price / *s.prev);
    s.prev = price;
    if (s.ratios.full()) s.sum -= s.ratios.oldest();
    const double q = std::fabs(r) / (price * size);
    s.ratios.push(q);
    s.sum += q;
    if (++s.appends == s.period) {
        double acc = -0.0;
        s.ratios.for_each([&](double v) { acc += v; });
        s.sum = acc;
        s.appends = 0;
    }
    if (!s.ratios.full()) return std::nullopt;
    s.current = s.sum / static_cast<double>(s.period);
    return s.current;
}

Result<KylesLambdaState> kyles_lambda_state_new(std::uint64_t window) {
    if (window < 2) return CoreError::invalid_period("kyle's lambda needs window >= 2");
    if (window > MAX_PERIOD) return max_period_error();
    KylesLambdaState s;
    s.window = window;
    s.pairs = PairMomentWindow(window, PairSpreads::second);  // the slope on the signed size
    return s;
}

}  // namespace qx
