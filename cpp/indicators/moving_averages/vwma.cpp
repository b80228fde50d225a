#include "indicators/moving_averages/vwma.hpp"

#include "core/candle.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VwmaState> vwma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VwmaState s;
    s.prices.assign(period, 0.0);
    s.volumes.assign(period, 0.0);
    s.period = period;
    return s;
}

void vwma_resum(VwmaState& s) {
    const std::uint64_t n = s.period;
    double pv = -0.0, vol = -0.0, pr = -0.0;
    std::uint64_t i = s.start;
    for (std::uint64_t k = 0; k < s.len; ++k) {
        pv = pv + s.prices[i] * s.volumes[i];
        vol = vol + s.volumes[i];
        pr = pr + s.prices[i];
        i += 1;
        if (i == n) i = 0;
    }
    s.sum_pv = pv;
    s.sum_volume = vol;
    s.sum_price = pr;
    s.since_resum = 0;
}

Status vwma_batch(VwmaState& s, std::span<const double> close, std::span<const double> volume,
                  std::span<double> out) {
    if (close.size() != volume.size()) return Status(StaticError{"close and volume must be equal length"});
    if (out.size() != close.size()) internal_error("batch output length must equal input length");
    // The state in a local for the loop, the step inlined (see local_batch);
    // the rows before a bad one keep their update.
    const char* problem = nullptr;
    run_flat([&] {
        LocalState<VwmaState> st_guard(s);
        VwmaState& st = st_guard.local;
        for (std::size_t i = 0; i < close.size(); ++i) {
            const double p = close[i];
            const double v = volume[i];
            if (!is_finite(p)) problem = candle_msg::PRICES_FINITE;
            else if (!is_finite(v)) problem = candle_msg::VOLUME_FINITE;
            else if (v < 0.0) problem = candle_msg::VOLUME_NON_NEGATIVE;
            if (problem) break;
            const auto r = vwma_update(st, p, v);
            out[i] = r ? *r : NO_VALUE;
        }
    });
    if (problem) return Status(CoreError::invalid_candle(problem));
    return Status::ok();
}

}  // namespace qx
