#include "indicators/order_flow/trade_flow.hpp"

#include <array>

#include "core/period.hpp"
#include "core/running_sum.hpp"

namespace qx {

Result<TradeImbalanceState> trade_imbalance_state_new(std::uint64_t window) {
    if (auto e = check_period(window)) return *e;
    TradeImbalanceState s;
    s.window = window;
    s.sides = WindowRing<std::pair<double, double>>(window);
    return s;
}

void TradeImbalanceState::reset() {
    sides.clear();
    buy_sum = 0.0;
    sell_sum = 0.0;
    buy_count = 0;
    sell_count = 0;
}

std::optional<double> trade_imbalance_step(TradeImbalanceState& s, double, double size, bool is_buy) {
    const std::pair<double, double> pair = is_buy ? std::pair{size, 0.0} : std::pair{0.0, size};
    std::pair<double, double> old;
    const bool left = s.sides.push(pair, old);
    s.buy_sum = s.buy_sum + pair.first;
    s.sell_sum = s.sell_sum + pair.second;
    if (left) {
        s.buy_sum -= old.first;
        s.sell_sum -= old.second;
    }
    // One of a pair is 0 and neither is negative: their sum is the size.
    const auto size_of = [](const std::pair<double, double>& p) { return p.first + p.second; };
    guard_sums(
        s.sides, old, pair, size_of,
        [&] {
            return std::array{window_sum(s.sides, [](const auto& p) { return p.first; }),
                              window_sum(s.sides, [](const auto& p) { return p.second; })};
        },
        s.buy_sum, s.sell_sum);
    s.buy_count = s.buy_count + (pair.first > 0.0) - (old.first > 0.0);
    s.sell_count = s.sell_count + (pair.second > 0.0) - (old.second > 0.0);
    s.buy_sum = s.buy_count != 0 ? s.buy_sum : 0.0;
    s.sell_sum = s.sell_count != 0 ? s.sell_sum : 0.0;
    if (!s.sides.full()) return std::nullopt;
    const double b = s.buy_sum, sl = s.sell_sum;
    if (sl + b <= 0.0) return 0.0;
    return (b - sl) / (sl + b);
}

Result<TradeSignAutocorrelationState> trade_sign_autocorrelation_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("trade-sign autocorrelation needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    TradeSignAutocorrelationState s;
    s.period = period;
    s.signs = WindowRing<double>(period);
    return s;
}

std::optional<double> trade_sign_autocorrelation_step(TradeSignAutocorrelationState& s, double, double,
                                                      bool is_buy) {
    s.signs.push(is_buy ? 1.0 : -1.0);
    if (!s.signs.full()) return std::nullopt;
    double acc = 0.0;
    double prev = s.signs[0];
    bool first = true;
    s.signs.for_each([&](double v) {
        if (first) {
            first = false;
            return;
        }
        acc += prev * v;
        prev = v;
    });
    const double v = acc / (static_cast<double>(s.period) - 1.0);
    s.last = v;
    return v;
}

}  // namespace qx
