// Trading cost and price impact from a stream of trades: effective and
// realized spreads against the quote mid, Roll's implied spread, Amihud's
// illiquidity and Kyle's lambda. Windows and horizons count trades.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct EffectiveSpreadState {
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

inline Result<EffectiveSpreadState> effective_spread_state_new() { return EffectiveSpreadState{}; }

inline std::optional<double> effective_spread_step(EffectiveSpreadState& s, double price, double, bool is_buy,
                                                   double mid) {
    s.seen = true;
    const double sign = is_buy ? 2.0 : -2.0;
    return ((price - mid) * sign) / mid * 10000.0;
}

// Each trade judged against the mid quoted `horizon` trades later.
struct RealizedSpreadState {
    WindowRing<std::array<double, 3>> pending;  // (side sign, price, mid), oldest first
    std::uint64_t horizon = 0;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return horizon + 1; }
    void reset() {
        pending.clear();
        ready = false;
    }
};

Result<RealizedSpreadState> realized_spread_state_new(std::uint64_t horizon);
std::optional<double> realized_spread_step(RealizedSpreadState& s, double price, double size, bool is_buy,
                                           double mid);

struct RollMeasureState {
    std::optional<double> prev;
    WindowRing<double> changes;
    std::vector<double> work;  // the ring oldest first, for the two passes
    std::uint64_t period = 0;

    bool is_ready() const { return changes.size() == period; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.reset();
        changes.clear();
    }
};

Result<RollMeasureState> roll_measure_state_new(std::uint64_t period);
std::optional<double> roll_measure_step(RollMeasureState& s, double price, double size, bool is_buy);

struct AmihudIlliquidityState {
    std::optional<double> prev;
    std::optional<double> current;
    WindowRing<double> ratios;
    std::uint64_t period = 0;
    double sum = 0.0;
    std::uint64_t appends = 0;

    bool is_ready() const { return current.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.reset();
        current.reset();
        ratios.clear();
        sum = 0.0;
        appends = 0;
    }
};

Result<AmihudIlliquidityState> amihud_illiquidity_state_new(std::uint64_t period);
std::optional<double> amihud_illiquidity_step(AmihudIlliquidityState& s, double price, double size, bool is_buy);

// OLS slope of mid changes on signed size; the running sums are kept as
// deviations from an origin that is moved to the window's mean every
// `window` appends, which keeps them small.
struct KylesLambdaState {
    std::optional<double> prev_mid;
    WindowRing<std::pair<double, double>> pairs;
    double x0 = 0.0, y0 = 0.0;
    bool origin_set = false;
    double sdx = 0.0, sdy = 0.0, sdx2 = 0.0, sdxdy = 0.0;
    std::uint64_t appends = 0;
    std::uint64_t window = 0;

    bool is_ready() const { return pairs.size() == window; }
    std::uint64_t warmup_period() const { return window + 1; }
    void reset() {
        prev_mid.reset();
        pairs.clear();
        x0 = y0 = 0.0;
        origin_set = false;
        sdx = sdy = sdx2 = sdxdy = 0.0;
        appends = 0;
    }
};

Result<KylesLambdaState> kyles_lambda_state_new(std::uint64_t window);
std::optional<double> kyles_lambda_step(KylesLambdaState& s, double price, double size, bool is_buy, double mid);

}  // namespace qx
