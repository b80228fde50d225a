// TRIX: the one-bar percentage rate of change of a triple exponential average
// of the price.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct TrixState {
    std::optional<double> previous;  // the triple average of the preceding step
    EmaState e1, e2, e3;             // all of length `period`
    std::uint64_t period = 0;
    bool ready = false;

    void reset() {
        previous.reset();
        e1.reset();
        e2.reset();
        e3.reset();
        ready = false;
    }
    bool is_ready() const { return ready; }
    // e1 yields first at input n, e2 at 2n - 1, e3 at 3n - 2, which only primes
    // `previous`. period <= MAX_PERIOD: no wrap.
    std::uint64_t warmup_period() const { return 3 * period - 1; }
};

Result<TrixState> trix_state_new(std::uint64_t period);

// The rate of change of the triple average, 0.0 when the previous one is zero.
inline double trix_rate(double v, double previous) {
    return previous == 0.0 ? 0.0 : ((v - previous) * 100.0) / previous;
}

// One step. A non-finite x gives no value and changes nothing; a stage whose
// value overflowed ends the step there, the stages before keeping their update.
inline std::optional<double> trix_update(TrixState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> e3 = ema_chain(s.e3, ema_chain(s.e2, ema_update(s.e1, x)));
    if (!e3) return std::nullopt;
    const double v = *e3;
    if (!s.previous) {
        s.previous = v;
        return std::nullopt;
    }
    const double r = trix_rate(v, *s.previous);
    s.previous = v;
    s.ready = true;
    return r;
}

// Exact batch: bit for bit the per-element step.
void trix_batch(TrixState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
