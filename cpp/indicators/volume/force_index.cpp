#include "indicators/volume/force_index.hpp"

#include <cmath>

#include "core/batch.hpp"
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
    // nothing for a force that overflowed. The rows of a block are checked as
    // they are taken (the average's chain leaves room for it), the close and
    // the average carried in registers; a block with a bad row is taken again
    // from its first row by the checked row loop, which stops at that row.
    const double *c = close.data(), *v = volume.data();
    double* y = out.data();
    double prev = *s.prev_close, value = s.avg.value;
    const double alpha = s.avg.alpha, keep = s.avg.one_minus_alpha;
    constexpr double MAX = 1.7976931348623157e308;
    constexpr std::size_t BLOCK = 1024;
    std::size_t done = i;
    run_route([&] {
        while (done < n) {
            const std::size_t e = n - done > BLOCK ? done + BLOCK : n;
            double p = prev, a = value;
            bool ok = true;
            for (std::size_t j = done; j < e; ++j) {
                ok &= (__builtin_fabs(c[j]) <= MAX) & (v[j] >= 0.0) & (v[j] <= MAX);
                const double raw = (c[j] - p) * v[j];
                p = c[j];
                if (!is_finite(raw)) [[unlikely]] {
                    y[j] = NO_VALUE;
                    continue;
                }
                a = std::fma(alpha, raw, a * keep);
                y[j] = a;
            }
            if (!ok) break;
            prev = p;
            value = a;
            done = e;
        }
    });
    s.prev_close = prev;
    s.avg.value = value;
    if (done == n) return Status::ok();
    return candle_column_batch<Columns::CloseVolume>(s, Set{close.subspan(done), volume.subspan(done)},
                                                     out.subspan(done), step);
}

}  // namespace qx
