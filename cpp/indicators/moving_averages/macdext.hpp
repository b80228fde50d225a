// MACDEXT: the MACD with a selectable kind of average (SMA, EMA, WMA, DEMA,
// TEMA, TRIMA) for each of its three legs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/moving_averages/ma_by_type.hpp"

namespace qx {

struct MacdExtState {
    MaByType fast_leg;
    MaByType slow_leg;
    MaByType signal_leg;
    bool ready = false;
    // Kept for warmup_period only (the class exposes no parameters).
    std::uint64_t warmup_len = 0;

    std::uint64_t warmup_period() const { return warmup_len; }

    bool is_ready() const { return ready; }
    void reset() {
        ma_by_type_reset(fast_leg);
        ma_by_type_reset(slow_leg);
        ma_by_type_reset(signal_leg);
        ready = false;
    }
};

// Type codes first (fast, slow, signal), then zero periods, then fast >= slow,
// then the legs (MAX_PERIOD) in the order fast, slow, signal.
Result<MacdExtState> macdext_state_new(std::uint64_t fast, std::uint32_t fast_matype, std::uint64_t slow,
                                       std::uint32_t slow_matype, std::uint64_t signal, std::uint32_t signal_matype);

std::optional<std::array<double, 3>> macdext_update(MacdExtState& s, double x);
void macdext_batch(MacdExtState& s, std::span<const double> in, Rows<3> out);
// The class keeps no parameters to print.
inline const char* macdext_repr(const MacdExtState&) { return "MACDEXT()"; }

}  // namespace qx
