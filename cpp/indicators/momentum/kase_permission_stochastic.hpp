// Kase permission stochastic: a raw stochastic of the close in the range of
// the last `length` candles, smoothed by an exponential average (fast line)
// and that line again by one of the same length (slow line).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

struct KasePermissionStochasticState {
    RangeWindow<false> window;  // (high, low) of `length` candles
    EmaState fast;              // smooth
    EmaState slow;              // smooth
    std::uint64_t length = 0;
    std::uint64_t smooth = 0;

    bool is_ready() const { return slow.seeded; }
    std::uint64_t warmup_period() const { return length + 2 * smooth - 2; }
    void reset() {
        window.clear();
        fast.reset();
        slow.reset();
    }
};

// length: zero, MAX_PERIOD; the window; then smooth: zero, MAX_PERIOD.
Result<KasePermissionStochasticState> kase_permission_stochastic_state_new(std::uint64_t length, std::uint64_t smooth);

// (fast, slow) once the slow line exists. The raw value is 50 unless the
// window's highest high is above its lowest low.
inline std::optional<std::array<double, 2>> kase_permission_stochastic_update(KasePermissionStochasticState& s,
                                                                              const Candle& c) {
    s.window.push(c.high, c.low);
    if (!s.window.full()) return std::nullopt;
    const double hh = s.window.highest();
    const double ll = s.window.lowest();
    const double raw = hh > ll ? ((c.close - ll) * 100.0) / (hh - ll) : 50.0;
    const std::optional<double> f = ema_update(s.fast, raw);
    if (!f) return std::nullopt;
    const std::optional<double> sl = ema_update(s.slow, *f);
    if (!sl) return std::nullopt;
    return std::array<double, 2>{*f, *sl};
}

// The column batch (high, low, close): the shared candle-column loop over the
// step. Processors with a fused multiply-add instruction take a copy of the
// loop built with it (two averages per row; the library's fma is a call per
// use). Both copies give the same doubles.
Status kase_permission_stochastic_batch(KasePermissionStochasticState& s, std::span<const double> high,
                                        std::span<const double> low, std::span<const double> close, Rows<2> out);

}  // namespace qx
