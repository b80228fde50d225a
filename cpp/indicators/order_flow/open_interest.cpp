/*
 * Constructors, steps and batch drivers for the open-interest measures. The windowed states size
 * their ring one past the window so the oldest and newest entries are exactly `window` steps
 * apart. Each batch hands its columns row by row to checked_rows_batch with a check function and a
 * step; the leverage ratio alone goes through default_pair_batch with no check.
 */
#include "indicators/order_flow/open_interest.hpp"

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

// ---------------------------------------------------------------- OIPriceDivergence

Result<OiPriceDivergenceState> oi_price_divergence_state_new(std::uint64_t window) {
    if (auto e = check_period(window)) return *e;
    OiPriceDivergenceState s;
    // Window + 1 slots: with window 2, the pairs from steps t-2 and t are compared.
    s.ring = WindowRing<std::pair<double, double>>(checked_add(window, 1));
    s.window = window;
    return s;
}

std::optional<double> oi_price_divergence_step(OiPriceDivergenceState& s, double open_interest, double mark_price) {
    s.ring.push({open_interest, mark_price});
    if (!s.ring.full()) return std::nullopt;
    const auto [oi0, p0] = s.ring.oldest();
    const auto [oi1, p1] = s.ring.newest();
    // Zero starting open interest counts as no change; with window 2, OI going from 100 to 110 and
    // price from 50 to 55 gives 0.1 - 0.1 = 0.
    const double oi_change = oi0 != 0.0 ? (oi1 - oi0) / oi0 : 0.0;
    const double price_change = (p1 - p0) / p0;
    return oi_change - price_change;
}

Status oi_price_divergence_batch(OiPriceDivergenceState& s, std::span<const double> open_interest,
                                 std::span<const double> mark_price, std::span<double> out) {
    return checked_rows_batch(s, out, check_oi_and_price, oi_price_divergence_step, open_interest, mark_price);
}

// ---------------------------------------------------------------- OIWeighted

Result<OiWeightedState> oi_weighted_state_new() { return OiWeightedState{}; }

Status oi_weighted_batch(OiWeightedState& s, std::span<const double> mark_price, std::span<const double> open_interest,
                         std::span<double> out) {
    // The columns come price first here, matching oi_weighted_step, and the price rule is checked
    // before the quantity rule.
    return checked_rows_batch(
        s, out,
        [](double p, double oi) -> std::optional<CoreError> {
            if (auto e = check_price(p)) return e;
            return check_quantity(oi);
        },
        oi_weighted_step, mark_price, open_interest);
}

// ---------------------------------------------------------------- OpenInterestDelta

Result<OpenInterestDeltaState> open_interest_delta_state_new() { return OpenInterestDeltaState{}; }

Status open_interest_delta_batch(OpenInterestDeltaState& s, std::span<const double> open_interest,
                                 std::span<double> out) {
    return checked_rows_batch(s, out, check_quantity, open_interest_delta_step, open_interest);
}

// ---------------------------------------------------------------- OpenInterestMomentum

Result<OpenInterestMomentumState> open_interest_momentum_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    OpenInterestMomentumState s;
    s.ring = WindowRing<double>(checked_add(period, 1));
    s.period = period;
    return s;
}

std::optional<double> open_interest_momentum_step(OpenInterestMomentumState& s, double open_interest) {
    s.ring.push(open_interest);
    if (!s.ring.full()) return std::nullopt;
    const double old = s.ring.oldest();
    // Percent change against the value `period` steps back, or 0 when that value is not positive;
    // with period 3, 200 then 250 gives 25.
    const double v = old > 0.0 ? ((open_interest - old) * 100.0) / old : 0.0;
    // last is set only from the first full ring on, and is_ready reads it.
    s.last = v;
    return v;
}

Status open_interest_momentum_batch(OpenInterestMomentumState& s, std::span<const double> open_interest,
                                    std::span<double> out) {
    return checked_rows_batch(s, out, check_quantity, open_interest_momentum_step, open_interest);
}

// ---------------------------------------------------------------- OiToVolumeRatio

Status oi_to_volume_ratio_batch(SeenState& s, std::span<const double> open_interest,
                                std::span<const double> taker_buy_volume, std::span<const double> taker_sell_volume,
                                std::span<double> out) {
    // All three quantities are checked, open interest first, before the ratio step.
    return checked_rows_batch(s, out, check_three_quantities, oi_to_volume_ratio_step, open_interest,
                              taker_buy_volume, taker_sell_volume);
}

// ---------------------------------------------------------------- EstimatedLeverageRatio

void estimated_leverage_ratio_batch(SeenState& s, std::span<const double> open_interest,
                                    std::span<const double> exchange_reserve, std::span<double> out) {
    // No check function: estimated_leverage_ratio_update itself gives no value for a non-finite
    // pair, and this batch returns no status.
    default_pair_batch(s, open_interest, exchange_reserve, out, inline_step<estimated_leverage_ratio_update>);
}

}  // namespace qx
