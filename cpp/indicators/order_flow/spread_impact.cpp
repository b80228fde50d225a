#include "indicators/order_flow/spread_impact.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/running_sum.hpp"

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

namespace {

// |r| / (price * size) where the product leaves the normal range (a price of
// 5e-324 or 1e-300, or of 1e300 at a large size): the price scaled by a power
// of two first and the quotient scaled back, so the term is the correctly
// rounded one wherever that is a double (a price repeated at 5e-324 gives 0,
// not 0 / 0) and infinite only beyond the range.
[[gnu::noinline, gnu::cold]] double amihud_scaled_term(double magnitude, double price, double size) {
    const double k = price < 1.0 ? 0x1p600 : 0x1p-600;
    return (magnitude / ((price * k) * size)) * k;
}

[[gnu::always_inline]] inline double amihud_term(double r, double price, double size) {
    const double value = price * size;
    if (value >= DBL_MIN && value <= DBL_MAX) [[likely]]
        return std::fabs(r) / value;
    return amihud_scaled_term(std::fabs(r), price, size);
}

double amihud_window_sum(RingView<double> w) {
    double acc = -0.0;
    w.for_each([&](double v) { acc += v; });
    return acc;
}

// After a push whose term leaving (`gone`, 0 while none leaves) may dwarf the
// one arriving, or where either is infinite: the count of infinite terms
// kept, and the sum taken again from the window when the last of them has
// left or when `gone` dwarfs every term kept.
[[gnu::noinline, gnu::cold]] void amihud_guard(AmihudIlliquidityState& s, double gone, double arrived) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    s.infinite = s.infinite + static_cast<std::uint64_t>(arrived == inf) - static_cast<std::uint64_t>(gone == inf);
    if (s.infinite != 0) {
        s.sum = inf;
        return;
    }
    const RingView<double> w = s.ratios.view();
    if (gone == inf || dwarfs_oldest_first(gone, w, [](double v) { return v; })) s.sum = amihud_window_sum(w);
}

}  // namespace

std::optional<double> amihud_illiquidity_step(AmihudIlliquidityState& s, double price, double size, bool) {
    if (size == 0.0) return s.current;
    if (!s.prev) {
        s.prev = price;
        return std::nullopt;
    }
    const double r = log_ratio(price, *s.prev);
    s.prev = price;
    double gone = 0.0;
    if (s.ratios.full()) {
        gone = s.ratios.oldest();
        s.sum -= gone;
    }
    const double q = amihud_term(r, price, size);
    s.ratios.push(q);
    s.sum += q;
    if (may_dwarf(gone, q) | !(q <= DBL_MAX)) [[unlikely]]
        amihud_guard(s, gone, q);
    if (++s.appends == s.period) {
        s.sum = amihud_window_sum(s.ratios.view());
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
