/*
 * Keeps a geometric moving average in log space. gma_state_new checks the period and sizes the
 * ring of logs. gma_update adds each accepted input's log to a running sum and subtracts the log
 * the ring pushes out. gma_batch runs that step over a span.
 */
#include "indicators/moving_averages/gma.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<GmaState> gma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    GmaState s;
    s.period = period;
    s.logs = WindowRing<double>(period);
    return s;
}

std::optional<double> gma_update(GmaState& s, double x) {
    // Zero, negatives and NaN are turned away here, before log would give -inf or NaN.
    if (!is_finite(x) || !(x > 0.0)) return std::nullopt;
    const double l = std::log(x);
    double old;
    if (s.logs.push(l, old)) s.log_sum = s.log_sum - old;
    s.log_sum = s.log_sum + l;
    s.since_resum += 1;
    // Rebuilt every `period` inputs so the running sum cannot drift.
    if (s.since_resum >= s.period) {
        double sum = -0.0;
        s.logs.for_each([&](double v) { sum = sum + v; });
        s.log_sum = sum;
        s.since_resum = 0;
    }
    if (!s.logs.full()) return std::nullopt;
    // With period 2 and inputs 2 and 8, log_sum is ln 16, and exp(ln 16 / 2) gives 4.
    return std::exp(s.log_sum / static_cast<double>(s.period));
}

void gma_batch(GmaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, gma_update);
}

}  // namespace qx
