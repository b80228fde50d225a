#include "indicators/volume/force_index.hpp"

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

namespace qx {

Result<ForceIndexState> force_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ForceIndexState s;
    s.avg = EmaState::with_period(period);
    s.period = period;
    return s;
}

Status force_index_column_batch(ForceIndexState& s, std::span<const double> close, std::span<const double> volume,
                                std::span<double> out) {
    const ColumnSpans<Columns::CloseVolume> cols{close, volume};
    if (volume.size() != close.size()) internal_error("every column must be equally long");
    require_same_length(close.size(), out.size());
    const std::size_t k = first_bad_row<Columns::CloseVolume>(cols);
    std::size_t i = 0;
    if (k > 0 && !s.prev_close) {
        s.prev_close = close[0];
        out[0] = NO_VALUE;
        i = 1;
    }
    if (i < k) {
        // An overflowed force is not finite, so the average's batch passes it
        // over and gives no value there, as the step does.
        ScratchBorrow raw(k - i);
        double* r = raw.data();
        double prev = *s.prev_close;
        for (std::size_t j = i; j < k; ++j) {
            r[j - i] = (close[j] - prev) * volume[j];
            prev = close[j];
        }
        s.prev_close = prev;
        ema_batch(s.avg, std::span<const double>(r, k - i), out.subspan(i, k - i));
    }
    if (k < close.size()) return row_error<Columns::CloseVolume>(cols, k);
    return Status::ok();
}

}  // namespace qx
