#include "indicators/volume/ease_of_movement.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<EaseOfMovementState> ease_of_movement_state_new(std::uint64_t period, double divisor) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(divisor)) return *e;
    EaseOfMovementState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    s.divisor = divisor;
    return s;
}

namespace {

// The batch takes the rows between two rebuilds this many at a time, keeping
// their terms aside until it knows that the step's guard would not have acted.
constexpr std::size_t EOM_RUN = 256;
// No magnitude above this anywhere in a run (terms leaving, terms arriving,
// the sum it starts from) keeps its running sum finite for any period.
constexpr double EOM_TAME = 0x1p990;

// Rows [i, i + m) of a full window, none of them a rebuild's row and without
// the ring wrapping, taken without the step's guard: the guard cannot act when
// the sum stays finite and no term leaving exceeds DWARF_RATIO times the
// newest term the window held before the run (kept through it). Both are
// decided after the run, from a running maximum of the terms leaving and a
// running sum of the magnitudes arriving (a NaN or an infinity leaves it above
// any bound), which stay off the sum's chain. When they hold, the terms go into
// the ring and the state moves on; otherwise nothing of the state has changed
// and false tells the caller to take the rows through the step.
bool unguarded_rows(EaseOfMovementState& s, const double* h, const double* l, const double* v, double* y,
                    std::size_t m) {
    auto cur = s.window.full_cursor();
    const double* left = cur.slots + cur.head;
    const double kept = std::fabs(s.window.newest());
    const double start = s.sum;
    const double divisor = s.divisor;
    const double period = static_cast<double>(s.period);
    double terms[EOM_RUN];
    double sum = start, prev = *s.prev_mid;
    double gone = 0.0, arrived = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        const double hi = h[j], lo = l[j], vol = v[j];
        const double mid = safe_midpoint(hi, lo);
        double x = 0.0;
        if (vol != 0.0) x = (((mid - prev) * (hi - lo)) * divisor) / vol;
        prev = mid;
        terms[j] = x;
        const double out = left[j];
        const double g = std::fabs(out);
        gone = g > gone ? g : gone;
        arrived = arrived + std::fabs(x);
        sum = sum - out;
        sum = x + sum;
        y[j] = sum / period;
    }
    const bool quiet = (gone <= DWARF_RATIO * kept) & (gone <= EOM_TAME) & (arrived <= EOM_TAME) &
                       (std::fabs(start) <= EOM_TAME);
    if (!quiet) [[unlikely]]
        return false;
    std::memcpy(cur.slots + cur.head, terms, m * sizeof(double));
    cur.head += m;
    if (cur.head == cur.cap) cur.head = 0;
    s.window.settle(cur);
    s.sum = sum;
    s.prev_mid = prev;
    s.since_resum += m;
    return true;
}

}  // namespace

Status ease_of_movement_batch(EaseOfMovementState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> volume, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double *h = high.data(), *l = low.data(), *v = volume.data();
    double* y = out.data();
    const auto step = [&](std::size_t i) {
        const double row[3] = {h[i], l[i], v[i]};
        const auto r = ease_of_movement_update(s, ColumnSet<Columns::HighLowVolume>::row(row));
        y[i] = r ? *r : NO_VALUE;
    };
    return valid_blocks_then_step<Columns::HighLowVolume>(
        s, {high, low, volume}, out, inline_step<ease_of_movement_update>, [&](std::size_t b, std::size_t e) {
            std::size_t i = b;
            while (i < e) {
                // Runs stop short of each rebuild's row (and of the ring's
                // wrap), which the step takes.
                if (!s.prev_mid || !s.window.full() || s.since_resum + 1 >= s.period) {
                    step(i++);
                    continue;
                }
                std::size_t m = s.period - 1 - s.since_resum;
                const std::size_t to_wrap = s.window.capacity() - s.window.full_cursor().head;
                if (to_wrap < m) m = to_wrap;
                if (e - i < m) m = e - i;
                if (EOM_RUN < m) m = EOM_RUN;
                if (!unguarded_rows(s, h + i, l + i, v + i, y + i, m))
                    for (std::size_t k = 0; k < m; ++k) step(i + k);
                i += m;
            }
        });
}

Result<TsvState> tsv_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TsvState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace qx
