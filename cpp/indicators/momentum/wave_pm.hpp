// WAVE_PM: the size of the momentum over `length` bars relative to its recent
// typical size, on a 0 to 100 scale. The squared momentum is averaged
// exponentially, each new square is mapped through 1 - exp(-m^2 / (2 avg)),
// and that term is smoothed and scaled by 100.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct WavePmState {
    WindowRing<double> window;  // the last length + 1 inputs, oldest first
    EmaState power;             // of the squared momentum, length `length`
    EmaState smooth;            // of the mapped term, length `smoothing`
    std::uint64_t length = 0;
    std::uint64_t smoothing = 0;

    void reset() {
        window.clear();
        power.reset();
        smooth.reset();
    }
    bool is_ready() const { return smooth.seeded; }
    // The first momentum comes at input length + 1, the power average at
    // 2 length, the smoothed term length later. Each <= MAX_PERIOD: no wrap.
    std::uint64_t warmup_period() const { return 2 * length + smoothing - 1; }
};

// length: 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; the window is
// allocated; then the same two tests on smoothing.
Result<WavePmState> wave_pm_state_new(std::uint64_t length, std::uint64_t smoothing);

// The mapped term of a squared momentum q against its average a: 0 for a flat
// stretch (a <= 0), otherwise 1 - exp(-q / (a + a)).
inline double wave_pm_term(double q, double a) { return a <= 0.0 ? 0.0 : 1.0 - std::exp((-q) / (a + a)); }

// One step. A non-finite x gives no value and changes nothing; a squared
// momentum that overflowed gives no value after x has entered the window.
inline std::optional<double> wave_pm_update(WavePmState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);  // drops the oldest once length + 1 are held
    if (!s.window.full()) return std::nullopt;
    const double m = x - s.window.oldest();
    const double q = m * m;
    const std::optional<double> a = ema_update(s.power, q);  // refuses an overflowed square
    if (!a) return std::nullopt;
    const std::optional<double> v = ema_update(s.smooth, wave_pm_term(q, *a));  // refuses a non-finite term
    if (!v) return std::nullopt;
    return 100.0 * *v;
}

// Exact batch: bit for bit the per-element step.
void wave_pm_batch(WavePmState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
