// Open-interest measures: the open interest against the mark price, its
// change and momentum, its ratio to taker volume, and the leverage estimate
// against exchange reserves.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/order_flow/derivatives_inputs.hpp"

namespace qx {

// ---- OIPriceDivergence(window): the relative change of open interest minus
// that of the mark price, both over `window` steps.
struct OiPriceDivergenceState {
    WindowRing<std::pair<double, double>> ring;  // the last window + 1 (open_interest, mark_price) pairs
    std::uint64_t window = 0;

    bool is_ready() const { return ring.full(); }
    std::uint64_t warmup_period() const { return window + 1; }
    void reset() { ring.clear(); }
};

Result<OiPriceDivergenceState> oi_price_divergence_state_new(std::uint64_t window);
std::optional<double> oi_price_divergence_step(OiPriceDivergenceState& s, double open_interest, double mark_price);
// The price rule comes first: with both inputs bad, the price message wins.
inline std::optional<CoreError> check_oi_and_price(double open_interest, double mark_price) {
    if (auto e = check_price(mark_price)) return e;
    return check_quantity(open_interest);
}
inline Result<std::optional<double>> oi_price_divergence_update(OiPriceDivergenceState& s, double open_interest,
                                                                double mark_price) {
    if (auto e = check_oi_and_price(open_interest, mark_price)) return *e;
    return oi_price_divergence_step(s, open_interest, mark_price);
}
Status oi_price_divergence_batch(OiPriceDivergenceState& s, std::span<const double> open_interest,
                                 std::span<const double> mark_price, std::span<double> out);

// ---- OIWeighted: the open-interest-weighted mean mark price since reset.
struct OiWeightedState {
    double weighted = 0.0;  // sum of mark_price * open_interest
    double oi_sum = 0.0;
    bool seen = false;

    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = OiWeightedState{}; }
};

Result<OiWeightedState> oi_weighted_state_new();
inline double oi_weighted_step(OiWeightedState& s, double mark_price, double open_interest) {
    s.seen = true;
    s.weighted = s.weighted + mark_price * open_interest;
    s.oi_sum = s.oi_sum + open_interest;
    if (s.oi_sum == 0.0) return mark_price;
    return s.weighted / s.oi_sum;
}
inline Result<std::optional<double>> oi_weighted_update(OiWeightedState& s, double mark_price, double open_interest) {
    if (auto e = check_price(mark_price)) return *e;
    if (auto e = check_quantity(open_interest)) return *e;
    return std::optional<double>(oi_weighted_step(s, mark_price, open_interest));
}
Status oi_weighted_batch(OiWeightedState& s, std::span<const double> mark_price, std::span<const double> open_interest,
                         std::span<double> out);

// ---- OpenInterestDelta: the change of open interest since the last value.
struct OpenInterestDeltaState {
    std::optional<double> previous;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        previous.reset();
        ready = false;
    }
};

Result<OpenInterestDeltaState> open_interest_delta_state_new();
inline std::optional<double> open_interest_delta_step(OpenInterestDeltaState& s, double open_interest) {
    std::optional<double> v;
    if (s.previous) {
        v = open_interest - *s.previous;
        s.ready = true;
    }
    s.previous = open_interest;
    return v;
}
inline Result<std::optional<double>> open_interest_delta_update(OpenInterestDeltaState& s, double open_interest) {
    if (auto e = check_quantity(open_interest)) return *e;
    return open_interest_delta_step(s, open_interest);
}
Status open_interest_delta_batch(OpenInterestDeltaState& s, std::span<const double> open_interest,
                                 std::span<double> out);

// ---- OpenInterestMomentum(period): the percent change of open interest over
// `period` steps.
struct OpenInterestMomentumState {
    WindowRing<double> ring;  // the last period + 1 values
    std::uint64_t period = 0;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        ring.clear();
        last.reset();
    }
};

Result<OpenInterestMomentumState> open_interest_momentum_state_new(std::uint64_t period);
std::optional<double> open_interest_momentum_step(OpenInterestMomentumState& s, double open_interest);
inline Result<std::optional<double>> open_interest_momentum_update(OpenInterestMomentumState& s,
                                                                   double open_interest) {
    if (auto e = check_quantity(open_interest)) return *e;
    return open_interest_momentum_step(s, open_interest);
}
Status open_interest_momentum_batch(OpenInterestMomentumState& s, std::span<const double> open_interest,
                                    std::span<double> out);

// ---- OiToVolumeRatio: open interest over the taker volume of the step.
inline double oi_to_volume_ratio_step(SeenState& s, double open_interest, double buy, double sell) {
    s.seen = true;
    const double total = buy + sell;
    return total > 0.0 ? open_interest / total : 0.0;
}
inline std::optional<CoreError> check_three_quantities(double a, double b, double c) {
    if (auto e = check_quantity(a)) return e;
    if (auto e = check_quantity(b)) return e;
    return check_quantity(c);
}
inline Result<std::optional<double>> oi_to_volume_ratio_update(SeenState& s, double open_interest,
                                                               double taker_buy_volume, double taker_sell_volume) {
    if (auto e = check_three_quantities(open_interest, taker_buy_volume, taker_sell_volume)) return *e;
    return std::optional<double>(oi_to_volume_ratio_step(s, open_interest, taker_buy_volume, taker_sell_volume));
}
Status oi_to_volume_ratio_batch(SeenState& s, std::span<const double> open_interest,
                                std::span<const double> taker_buy_volume, std::span<const double> taker_sell_volume,
                                std::span<double> out);

// ---- EstimatedLeverageRatio: open interest over exchange reserve. No rules:
// a non-finite input gives no value, as in the price indicators.
inline std::optional<double> estimated_leverage_ratio_update(SeenState& s, double open_interest,
                                                             double exchange_reserve) {
    if (!is_finite(open_interest) || !is_finite(exchange_reserve)) return std::nullopt;
    s.seen = true;
    return exchange_reserve > 0.0 ? open_interest / exchange_reserve : 0.0;
}
void estimated_leverage_ratio_batch(SeenState& s, std::span<const double> open_interest,
                                    std::span<const double> exchange_reserve, std::span<double> out);

}  // namespace qx
