#include "indicators/moving_averages/mcginley_dynamic.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<McGinleyState> mcginley_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    McGinleyState s;
    s.period = period;
    return s;
}

std::optional<double> mcginley_update(McGinleyState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.value) {
        const double md = *s.value;
        // The ratio has no meaning for non-positive prices or a non-positive
        // line: the line holds.
        if (x <= 0.0 || md <= 0.0) return md;
        const double r = x / md;
        const double q = (r * r) * (r * r);
        const double k = static_cast<double>(s.period) * 0.6;
        double next = md + (x - md) / (q * k);
        // The line chases the price and never overtakes it. A small ratio
        // term (a sharp fall, a term that underflows to zero, or a k below
        // one) makes the formula overshoot, after a fall into a line below
        // zero that would then hold for good: the line takes the price
        // instead. A term that overflows to infinity moves nothing.
        if (x < md ? next < x : next > x) next = x;
        s.value = next;
        return next;
    }
    s.seed_sum = x + s.seed_sum;
    s.seed_count += 1;
    if (s.seed_count < s.period) return std::nullopt;
    const double md = s.seed_sum / static_cast<double>(s.period);
    s.value = md;
    return md;
}

void mcginley_batch(McGinleyState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<mcginley_update>); });
}

}  // namespace qx
