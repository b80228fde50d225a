/*
 * Runs the accumulation/distribution line over four equal-length columns in blocks of 2048 rows.
 * Each block goes through the row kernel the SIMD level picks, with the running total held in a
 * local until the block's check passes. A block holding an invalid row hands the columns from its
 * start to the per-candle batch, which reports that row; earlier blocks stay applied.
 */
#include "indicators/volume/ad_line.hpp"

#include "core/candle_columns.hpp"
#include "core/simd.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"

namespace qx {

Status adl_column_batch(AdlState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<const double> volume, std::span<double> out) {
    constexpr std::size_t BLOCK = 2048;
    constexpr double LARGEST = 1.7976931348623157e308;
    const std::size_t n = close.size();
    if (high.size() != n || low.size() != n || volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const auto rows = simd_level() == SimdLevel::Scalar ? detail::adl_rows_scalar : detail::adl_rows_avx2;
    for (std::size_t b = 0; b < n; b += BLOCK) {
        const std::size_t len = n - b < BLOCK ? n - b : BLOCK;
        double total = s.value;
        // The close stands for the open, so the open's checks pass whenever the close's do.
        if (!rows(close.data() + b, high.data() + b, low.data() + b, close.data() + b, volume.data() + b, len,
                  LARGEST, out.data() + b, total)) {
            const ColumnSpans<Columns::HighLowCloseVolume> rest{high.subspan(b), low.subspan(b), close.subspan(b),
                                                               volume.subspan(b)};
            return candle_column_batch<Columns::HighLowCloseVolume>(s, rest, out.subspan(b), adl_update_candle);
        }
        s.value = total;
        s.seen = true;
    }
    return Status::ok();
}

}  // namespace qx
