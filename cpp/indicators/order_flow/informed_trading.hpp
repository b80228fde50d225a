// How one-sided the order flow is: the trade-count imbalance over a window
// (PIN) and the volume-synchronised imbalance of equal-volume buckets (VPIN).
#pragma once
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct PinState {
    std::optional<double> current;
    WindowRing<double> sides;  // 1.0 for a buy, 0.0 for a sell
    std::uint64_t window = 0;
    std::uint64_t buys = 0;

    bool is_ready() const { return current.has_value(); }
    std::uint64_t warmup_period() const { return window; }
    void reset() {
        current.reset();
        sides.clear();
        buys = 0;
    }
};

Result<PinState> pin_state_new(std::uint64_t window);
std::optional<double> pin_step(PinState& s, double price, double size, bool is_buy);

struct VpinState {
    WindowRing<double> imbalances;
    double bucket_volume = 0.0;
    std::uint64_t num_buckets = 0;
    double buy = 0.0, sell = 0.0, filled = 0.0;  // the open bucket
    double sum = 0.0;
    std::uint64_t closes = 0;

    bool is_ready() const { return imbalances.size() == num_buckets; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        imbalances.clear();
        buy = sell = filled = 0.0;
        sum = 0.0;
        closes = 0;
    }
};

Result<VpinState> vpin_state_new(double bucket_volume, std::uint64_t num_buckets);
std::optional<double> vpin_step(VpinState& s, double price, double size, bool is_buy);

}  // namespace qx
