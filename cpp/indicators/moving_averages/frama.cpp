#include "indicators/moving_averages/frama.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<FramaState> frama_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("FRAMA period must be at least 2");
    if (period % 2 != 0) return CoreError::invalid_period("FRAMA period must be even");
    FramaState s;
    s.period = period;
    s.half = period / 2;
    s.window = WindowRing<double>(period);
    return s;
}

namespace {

// A fresh state, block by block (each checked finite just ahead of it): the
// window of row i is the input x[i - period + 1 .. i] itself, its halves'
// ranges are read from there, and the average's value stays in a register.
// The rows from the first block holding a NaN or an infinity on go through the
// step, after the window is rebuilt from the input.
void frama_fresh_route(FramaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    const std::size_t p = static_cast<std::size_t>(s.period);
    const std::size_t half = static_cast<std::size_t>(s.half);
    const double pd = static_cast<double>(s.period), hd = static_cast<double>(s.half);
    const double* x = in.data();
    double* o = out.data();
    double value = 0.0;
    bool has_value = false;
    const std::size_t done = run_finite_blocks(in, 0, [&](std::size_t b, std::size_t e) {
        std::size_t i = b;
        for (; i < e && i + 1 < p; ++i) o[i] = NO_VALUE;
        if (i == e) return;
        double v = value;
        for (; i < e; ++i) {
            // The halves may hold zeros of both signs, so which zero comes out
            // of a grouped scan can differ from the one scan's; the ranges do
            // not depend on it: hi - lo is the same double either way.
            constexpr double inf = std::numeric_limits<double>::infinity();
            double hi1 = -inf, lo1 = inf, hi2 = -inf, lo2 = inf;
            fold_extremes(x + i + 1 - p, half, hi1, lo1);
            fold_extremes(x + i + 1 - half, half, hi2, lo2);
            const double hi = hi2 > hi1 ? hi2 : hi1;
            const double lo = lo2 < lo1 ? lo2 : lo1;
            const double alpha = frama_alpha((hi - lo) / pd, (hi1 - lo1) / hd, (hi2 - lo2) / hd);
            // The first average starts from its input.
            const double t = (1.0 - alpha) * (has_value ? v : x[i]) + x[i] * alpha;
            // Kept out when non-finite, as in the step.
            if (is_finite(t)) [[likely]] {
                v = t;
                has_value = true;
                o[i] = t;
            } else {
                o[i] = NO_VALUE;
            }
        }
        value = v;
    });
    const std::size_t keep = done < p ? done : p;
    for (std::size_t k = done - keep; k < done; ++k) s.window.push(x[k]);
    if (has_value) s.value = value;
    if (done < n) local_batch(s, in.subspan(done), out.subspan(done), inline_step<frama_update>);
}

}  // namespace

void frama_batch(FramaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (s.window.size() == 0 && !s.value) {
        run_flat([&] { frama_fresh_route(s, in, out); });
        return;
    }
    run_flat([&] { local_batch(s, in, out, inline_step<frama_update>); });
}

}  // namespace qx
