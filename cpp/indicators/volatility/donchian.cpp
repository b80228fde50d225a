#include "indicators/volatility/donchian.hpp"

#include "core/period.hpp"
#include "indicators/momentum/range_window_batch.hpp"

namespace qx {

Result<DonchianState> donchian_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DonchianState s;
    s.window = RangeWindow<false>(period);
    s.period = period;
    return s;
}

Status donchian_batch(DonchianState& s, std::span<const double> high, std::span<const double> low, Rows<3> out) {
    double* o = out.data.data();
    // With the low as the close, the high/low/close checks are exactly the
    // high/low ones (low <= low always holds), with the same messages.
    return range_window_column_batch(
        s, s.window, high, low, low, out,
        [&](std::size_t b, std::size_t m, std::size_t first, double* hh, double* ll) {
            double* r = o + 3 * b;
            for (std::size_t k = 0; k < first; ++k) r[3 * k] = r[3 * k + 1] = r[3 * k + 2] = NO_VALUE;
            for (std::size_t k = first; k < m; ++k) {
                r[3 * k] = hh[k];
                r[3 * k + 1] = safe_midpoint(hh[k], ll[k]);
                r[3 * k + 2] = ll[k];
            }
        },
        [](DonchianState& st, const Candle& c) { return donchian_update(st, c); });
}

}  // namespace qx
