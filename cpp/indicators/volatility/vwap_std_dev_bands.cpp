/*
 * Builds the band state after the multiplier check and runs the column batch. A local copy steps
 * each row until a candle fails its check, and is then written back. The remaining rows go to the
 * candle-column row loop, which reports that candle.
 */
#include "indicators/volatility/vwap_std_dev_bands.hpp"

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<VwapStdDevBandsState> vwap_std_dev_bands_state_new(double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    VwapStdDevBandsState s;
    s.multiplier = multiplier;
    return s;
}

Status vwap_std_dev_bands_batch(VwapStdDevBandsState& s, std::span<const double> high, std::span<const double> low,
                                std::span<const double> close, std::span<const double> volume, Rows<4> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n || volume.size() != n)
        internal_error("every column must be equally long");
    if (out.data.size() != 4 * n) internal_error("batch output length must equal input length");
    std::size_t i = 0;
    VwapStdDevBandsState l = s;
    run_flat([&] {
        for (; i < n; ++i) {
            const Candle c{close[i], high[i], low[i], close[i], volume[i], 0};
            // Stops at the failing row without stepping it, so i names that row.
            if (candle_fails(c)) break;
            const std::optional<std::array<double, 4>> r = vwap_std_dev_bands_update(l, c);
            double* row = out.data.data() + 4 * i;
            // Each row holds four values, and all four are NO_VALUE while the total volume is
            // still zero.
            for (std::size_t k = 0; k < 4; ++k) row[k] = r ? (*r)[k] : NO_VALUE;
        }
    });
    s = l;
    if (i == n) return Status::ok();
    const ColumnSpans<Columns::HighLowCloseVolume> rest{high.subspan(i), low.subspan(i), close.subspan(i),
                                                         volume.subspan(i)};
    // Output rows are four wide, so the rest of the output starts at 4 * i.
    return candle_column_batch<Columns::HighLowCloseVolume>(
        s, rest, Rows<4>{out.data.subspan(4 * i)},
        [](VwapStdDevBandsState& x, const Candle& c) { return vwap_std_dev_bands_update(x, c); });
}

}  // namespace qx
