// Signed trade flow: each trade counts positive when the buyer initiated it
// and negative otherwise. The trade price is checked but enters no measure.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The size for a buy, the size with its sign bit flipped for a sell.
inline double signed_size(double size, bool is_buy) { return is_buy ? size : -size; }

struct SignedVolumeState {
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

inline Result<SignedVolumeState> signed_volume_state_new() { return SignedVolumeState{}; }

inline std::optional<double> signed_volume_step(SignedVolumeState& s, double, double size, bool is_buy) {
    s.seen = true;
    return signed_size(size, is_buy);
}

struct CumulativeVolumeDeltaState {
    double cvd = 0.0;
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        cvd = 0.0;
        seen = false;
    }
};

inline Result<CumulativeVolumeDeltaState> cumulative_volume_delta_state_new() {
    return CumulativeVolumeDeltaState{};
}

inline std::optional<double> cumulative_volume_delta_step(CumulativeVolumeDeltaState& s, double, double size,
                                                          bool is_buy) {
    s.seen = true;
    s.cvd = s.cvd + signed_size(size, is_buy);
    return s.cvd;
}

// Buy and sell volume over the last `window` trades, as running sums that
// are not rebuilt from the ring for ordinary input (the new trade is added
// before the oldest is taken off). Both are re-summed when huge sizes have
// made one non-finite or a size dwarfing every other in the window leaves;
// and a side none of whose sizes in the window is above zero holds 0, not
// the rounding residue of the sizes before (so a window of zero sizes gives
// 0, and the value stays within [-1, 1]).
struct TradeImbalanceState {
    WindowRing<std::pair<double, double>> sides;
    std::uint64_t window = 0;
    double buy_sum = 0.0;
    double sell_sum = 0.0;
    std::uint64_t buy_count = 0;   // sizes other than zero in the window, per side (count_nonzero)
    std::uint64_t sell_count = 0;

    bool is_ready() const { return sides.size() == window; }
    std::uint64_t warmup_period() const { return window; }
    void reset();
};

Result<TradeImbalanceState> trade_imbalance_state_new(std::uint64_t window);
std::optional<double> trade_imbalance_step(TradeImbalanceState& s, double price, double size, bool is_buy);

// Lag-1 autocorrelation of the trade signs over `period` trades, recomputed
// from the whole window at every trade.
struct TradeSignAutocorrelationState {
    std::optional<double> last;
    WindowRing<double> signs;
    std::uint64_t period = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last.reset();
        signs.clear();
    }
};

Result<TradeSignAutocorrelationState> trade_sign_autocorrelation_state_new(std::uint64_t period);
std::optional<double> trade_sign_autocorrelation_step(TradeSignAutocorrelationState& s, double price, double size,
                                                      bool is_buy);

}  // namespace qx
