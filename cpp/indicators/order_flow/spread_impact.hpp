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
#include "indicators/base/pair_moment_window.hpp"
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

// The mean of |ln(price / previous price)| / (price * size) over the last
// `period` trades of non-zero size. The sum is rebuilt from the window every
// `period` terms; between rebuilds a term that dwarfs every term kept (a bad
// print's) takes its rounding residue with it when it leaves (the sum is taken
// again from the window then, guard_dwarfed_by's rule). A term beyond the
// double range (a price of 5e-324 divides a finite log return into one) is
// infinite, as is the mean while it is held: the window counts such terms and
// takes the sum again once the last has left, so the mean is the window's own
// from there on, not inf - inf.
struct AmihudIlliquidityState {
    std::optional<double> prev;
    std::optional<double> current;
    WindowRing<double> ratios;
    std::uint64_t period = 0;
    double sum = 0.0;
    std::uint64_t appends = 0;
    std::uint64_t infinite = 0;  // infinite terms in the window

    bool is_ready() const { return current.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.reset();
        current.reset();
        ratios.clear();
        sum = 0.0;
        appends = 0;
        infinite = 0;
    }
};

Result<AmihudIlliquidityState> amihud_illiquidity_state_new(std::uint64_t period);
std::optional<double> amihud_illiquidity_step(AmihudIlliquidityState& s, double price, double size, bool is_buy);

// OLS slope of mid changes on signed size over the last `window` trades: a
// pair-moment window of (mid change, signed size), whose sums about a pivot
// pair move to the window means every `window` pushes. A window whose signed
// sizes have just turned all equal is summed again about that size, so its
// variance is exactly 0 and the slope its stated 0.0, as is a window that a
// huge trade has left (the sums about the pivot it pulled are summed again).
struct KylesLambdaState {
    std::optional<double> prev_mid;
    PairMomentWindow pairs;  // (x = mid change, y = signed size)
    std::uint64_t window = 0;

    bool is_ready() const { return pairs.is_full(); }
    std::uint64_t warmup_period() const { return window + 1; }
    void reset() {
        prev_mid.reset();
        pairs.clear();
    }
};

Result<KylesLambdaState> kyles_lambda_state_new(std::uint64_t window);
// The first trade only sets the previous mid.
inline std::optional<double> kyles_lambda_step(KylesLambdaState& s, double, double size, bool is_buy, double mid) {
    if (!s.prev_mid) [[unlikely]] {
        s.prev_mid = mid;
        return std::nullopt;
    }
    const double x = is_buy ? size : -size;
    const double y = mid - *s.prev_mid;
    s.prev_mid = mid;
    s.pairs.push(y, x);
    if (!s.pairs.is_full()) return std::nullopt;
    return s.pairs.slope_x_on_y();
}

}  // namespace qx
