// Variable index dynamic average: an exponential average whose factor is
// scaled step by step by |CMO| / 100 of the same stream.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/cmo.hpp"

namespace qx {

struct VidyaState {
    CmoState cmo;
    std::optional<double> value;
    std::uint64_t period = 0;
    std::uint64_t cmo_period = 0;
    double alpha = 0.0;  // 2 / (period + 1)

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return cmo_period + 1; }
    void reset() {
        cmo.reset();
        value.reset();
    }
};

// Checks period 0, then cmo_period 0 and above MAX_PERIOD. `period` only sets
// alpha and has no upper bound.
Result<VidyaState> vidya_state_new(std::uint64_t period, std::uint64_t cmo_period);
std::optional<double> vidya_update(VidyaState& s, double x);
void vidya_batch(VidyaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
