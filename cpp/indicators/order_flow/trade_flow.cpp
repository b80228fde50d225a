#include "indicators/order_flow/trade_flow.hpp"

#include <algorithm>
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
    // The two amounts as scalars from here on: kept as a pair, the compiler
    // moves them through the stack as one vector, which costs more than the step.
    const double buy = is_buy ? size : 0.0;
    const double sell = is_buy ? 0.0 : size;
    std::pair<double, double> old;
    const bool left = s.sides.push({buy, sell}, old);
    const double old_buy = old.first, old_sell = old.second;
    // Worked on in locals and stored once: the state is reached through a
    // reference here, and a field stored twice in a step is read back from
    // memory in between.
    double b = s.buy_sum + buy;
    double sl = s.sell_sum + sell;
    if (left) {
        b -= old_buy;
        sl -= old_sell;
    }
    // One of a pair is 0 and neither is negative: their sum is the size. The
    // step's test takes the larger of the two newest sizes (both kept): a
    // single zero size would send it to the window.
    const auto size_of = [](const std::pair<double, double>& p) { return p.first + p.second; };
    const std::size_t n = s.sides.size();
    double newest = size;
    if (n >= 2) newest = std::max(newest, size_of(s.sides[n - 2]));
    guard_sums_by(
        [&s] { return s.sides.view(); }, ring_magnitudes(size_of), old_buy + old_sell, newest,
        [](const auto& r) {
            return std::array{window_sum(r, [](const auto& p) { return p.first; }),
                              window_sum(r, [](const auto& p) { return p.second; })};
        },
        b, sl);
    const std::uint64_t bc = count_nonzero(s.buy_count, buy, old_buy);
    const std::uint64_t sc = count_nonzero(s.sell_count, sell, old_sell);
    hold_sum(bc, b);
    hold_sum(sc, sl);
    s.buy_sum = b;
    s.sell_sum = sl;
    s.buy_count = bc;
    s.sell_count = sc;
    if (!s.sides.full()) return std::nullopt;
    return sl + b <= 0.0 ? 0.0 : (b - sl) / (sl + b);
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
