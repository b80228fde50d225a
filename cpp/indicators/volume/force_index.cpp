#include "indicators/volume/force_index.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<ForceIndexState> force_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ForceIndexState s;
    s.avg = EmaState::with_period(period);
    s.period = period;
    return s;
}

Status force_index_batch(ForceIndexState& s, std::span<const double> close, std::span<const double> volume,
                         std::span<double> out) {
    const std::size_t n = close.size();
    if (volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    constexpr auto step = inline_step<force_index_update>;
    using Set = ColumnSpans<Columns::CloseVolume>;
    // Rows through the step, one at a time, until the average is seeded.
    std::size_t i = 0;
    for (; i < n && !(s.prev_close && s.avg.seeded); ++i) {
        const Status st =
            candle_column_batch<Columns::CloseVolume>(s, Set{close.subspan(i, 1), volume.subspan(i, 1)},
                                                      out.subspan(i, 1), step);
        if (st.failed()) return st;
    }
    if (i == n) return Status::ok();
    // From there on a row is the seeded average's step on the force, or
    // nothing for a force that overflowed; checked a block at a time, the
    // close and the average carried in registers.
    const double *c = close.data(), *v = volume.data();
    double* y = out.data();
    double prev = *s.prev_close, value = s.avg.value;
    const double alpha = s.avg.alpha, keep = s.avg.one_minus_alpha;
    std::size_t done = i;
    run_route([&] {
        done = valid_column_blocks<Columns::CloseVolume>(Set{close, volume}, i, [&](std::size_t b, std::size_t e) {
            // In locals for the block: the output stores could alias the
            // captured ones, which would then be stored and reloaded per row.
            double p = prev, a = value;
            for (std::size_t j = b; j < e; ++j) {
                const double raw = (c[j] - p) * v[j];
                p = c[j];
                if (!is_finite(raw)) [[unlikely]] {
                    y[j] = NO_VALUE;
                    continue;
                }
                a = std::fma(alpha, raw, a * keep);
                y[j] = a;
            }
            prev = p;
            value = a;
        });
    });
    s.prev_close = prev;
    s.avg.value = value;
    if (done == n) return Status::ok();
    return candle_column_batch<Columns::CloseVolume>(s, Set{close.subspan(done), volume.subspan(done)},
                                                     out.subspan(done), step);
}

}  // namespace qx
