// Chande momentum oscillator: the window of (gain, loss) pairs that the CMO
// class wraps and that VIDYA embeds for its adaptive smoothing factor.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/core_error.hpp"

namespace qx {

struct CmoState {
    bool has_prev = false;
    double prev = 0.0;
    std::optional<double> value;
    // Ring of (gain, loss) pairs: room for `period` pairs is reserved once; it
    // fills by appending, then `head` marks the oldest pair, overwritten next.
    std::vector<std::pair<double, double>> window;
    std::uint64_t head = 0;
    std::uint64_t period = 0;
    // Running sums, moved by every eviction and arrival and never rebuilt from
    // the ring: rebuilding would change results that users already rely on.
    double sum_gain = 0.0;
    double sum_loss = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_prev = false;
        prev = 0.0;
        value.reset();
        window.clear();
        head = 0;
        sum_gain = 0.0;
        sum_loss = 0.0;
    }
};

// Checks period (0, then MAX_PERIOD) and allocates the ring.
Result<CmoState> cmo_state_new(std::uint64_t period);

// One step; a non-finite x gives nothing and changes nothing.
std::optional<double> cmo_update(CmoState& s, double x);

void cmo_batch(CmoState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
