#include "indicators/momentum/qstick.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

namespace qx {

Result<QstickState> qstick_state_new(std::uint64_t period) {
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    QstickState s;
    s.average = std::move(sma).value();
    s.period = period;
    return s;
}

Status qstick_batch(QstickState& s, std::span<const double> open, std::span<const double> close,
                    std::span<double> out) {
    const std::size_t n = open.size();
    if (close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    // The bodies of the rows before the first non-finite price go through one
    // exact average batch (the rows the step would have applied); that row then fails.
    if (n == 0) return Status::ok();
    ScratchBorrow body(n);
    double* b = body.data();
    std::size_t good = 0;
    for (; good < n; ++good) {
        const double o = open[good];
        const double c = close[good];
        if (!is_finite(o) || !is_finite(c)) break;
        b[good] = c - o;
    }
    sma_batch(s.average, std::span<const double>(b, good), out.first(good));
    if (good < n) return CoreError::invalid_candle(candle_msg::PRICES_FINITE);
    return Status::ok();
}

}  // namespace qx
