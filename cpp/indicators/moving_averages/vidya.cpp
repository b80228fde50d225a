#include "indicators/moving_averages/vidya.hpp"

#include <cmath>
#include <utility>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VidyaState> vidya_state_new(std::uint64_t period, std::uint64_t cmo_period) {
    if (auto e = check_nonzero(period)) return *e;
    auto cmo = cmo_state_new(cmo_period);
    if (!cmo) return cmo.error();
    VidyaState s;
    s.cmo = std::move(cmo).value();
    s.period = period;
    s.cmo_period = cmo_period;
    s.alpha = 2.0 / (static_cast<double>(period) + 1.0);
    return s;
}

std::optional<double> vidya_update(VidyaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto c = cmo_update(s.cmo, x);
    if (!c) return std::nullopt;
    const double k = (std::fabs(*c) / 100.0) * s.alpha;
    const double p = s.value ? *s.value : x;
    const double out = (1.0 - k) * p + x * k;
    // An average that overflow made non-finite would stay so for good: such a
    // step gives nothing and the average carries on from the last value.
    if (!is_finite(out)) return std::nullopt;
    s.value = out;
    return out;
}

void vidya_batch(VidyaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<vidya_update>); });
}

}  // namespace qx
