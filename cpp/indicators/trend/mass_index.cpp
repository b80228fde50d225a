#include "indicators/trend/mass_index.hpp"

#include <cstring>
#include <vector>

#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/fast_batch.hpp"
#include "indicators/base/linear_window.hpp"

namespace qx {

Result<MassIndexState> mass_index_state_new(std::uint64_t ema_period, std::uint64_t sum_period) {
    if (ema_period == 0 || sum_period == 0) return CoreError::period_zero();
    if (ema_period > MAX_PERIOD) return max_period_error();
    // The warm-up count must be representable too.
    checked_add(sum_period, 2 * ema_period);
    MassIndexState s;
    s.ratios = WindowRing<double>(sum_period);
    s.range_avg = EmaState::with_period(ema_period);
    s.double_avg = EmaState::with_period(ema_period);
    s.ema_period = ema_period;
    s.sum_period = sum_period;
    return s;
}

std::optional<double> mass_index_update(MassIndexState& s, const Candle& c) {
    const double r = c.high - c.low;
    if (!is_finite(r)) return std::nullopt;
    const std::optional<double> e1 = ema_update(s.range_avg, r);
    if (!e1 || !is_finite(*e1)) return std::nullopt;
    const std::optional<double> e2 = ema_update(s.double_avg, *e1);
    if (!e2) return std::nullopt;
    const double ratio = *e2 == 0.0 ? 1.0 : *e1 / *e2;
    double old;
    if (s.ratios.push(ratio, old)) s.sum = s.sum - old;
    s.sum = ratio + s.sum;
    guard_sums(s.ratios, old, ratio, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.sum);
    if (!s.ratios.full()) return std::nullopt;
    s.last = s.sum;
    return s.sum;
}

namespace {

constexpr double PLAIN = 1e300;
constexpr double MAX_FINITE = 1.7976931348623157e308;

// Windows up to this long run the plain blocks with their ratios in a
// linear copy.
constexpr std::size_t LIN_MAX = 4096;

}  // namespace

Status mass_index_batch(MassIndexState& s, std::span<const double> high, std::span<const double> low,
                        std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    using Set = ColumnSpans<Columns::HighLow>;
    constexpr auto step = inline_step<mass_index_update>;
    constexpr std::size_t BLOCK = detail::COLUMN_BLOCK;
    // The window ahead of a block, then the block's ratios: row j of a plain
    // block lets lin[j] go and brings lin[sp + j].
    const std::size_t sp = s.ratios.capacity();
    std::vector<double> lin = route_buffer(n, sp - s.ratios.size(), sp <= LIN_MAX ? sp + BLOCK : 0);
    // Rows through the checked loop, one at a time, until both averages are
    // seeded.
    std::size_t i = 0;
    for (; i < n && !s.double_avg.seeded; ++i) {
        const Status st =
            candle_column_batch<Columns::HighLow>(s, Set{high.subspan(i, 1), low.subspan(i, 1)}, out.subspan(i, 1), step);
        if (st.failed()) return st;
    }
    // And until the ratio window is full.
    for (; i < n && !s.ratios.full(); ++i) {
        const Status st =
            candle_column_batch<Columns::HighLow>(s, Set{high.subspan(i, 1), low.subspan(i, 1)}, out.subspan(i, 1), step);
        if (st.failed()) return st;
    }
    if (i == n) return Status::ok();
    // Then blocks of rows, each row the seeded averages' steps, the ratio and
    // the full window's sum with its guard, with the averages, the sum and
    // the window's place in locals of the block (nothing the rows store can
    // alias them).
    const double *h = high.data(), *lo = low.data();
    double* y = out.data();
    const double a1 = s.range_avg.alpha, k1 = s.range_avg.one_minus_alpha;
    const double a2 = s.double_avg.alpha, k2 = s.double_avg.one_minus_alpha;
    double e1 = s.range_avg.value, e2 = s.double_avg.value, sum = s.sum;
    WindowRing<double>::FullCursor ring = s.ratios.full_cursor();
    std::size_t done = i;
    run_route([&] {
        while (done < n) {
            const std::size_t b = done, e = n - b > BLOCK ? b + BLOCK : n;
            double v1 = e1, v2 = e2, total = sum;
            WindowRing<double>::FullCursor w = ring;
            const double *hb = h, *lb = lo;
            double* yb = y;
            const double c1 = a1, m1 = k1, c2 = a2, m2 = k2;
            // A plain block: valid candles whose ranges lie within 1e300, and
            // an average within 1e300 at its start, which keeps the average
            // finite through the block (each step grows the larger of the two
            // by at most three roundings), so every row gives a ratio. Its
            // rows run without tests, the ratios kept in `lin`; the checks of
            // the candles, the ranges and the sum's guard are gathered in the
            // slack of the averages' chains (a sum that is not finite stays
            // so: the last one tells). A block where one of them fails is
            // taken again from its start by the rows below.
            if (!lin.empty() && std::fabs(v1) <= PLAIN) {
                double* q = lin.data();
                std::size_t t = 0;
                w.view().for_each([&](double v) { q[t++] = v; });
                const std::size_t cnt = e - b;
                const double* hk = hb + b;
                const double* lk = lb + b;
                double* yk = yb + b;
                double* fresh = q + sp;
                // The checks, cheap enough for the chains' slack: a range
                // that is not finite (a candle value that is not, or a
                // difference that overflows) turns `nonfinite` into NaN;
                // then low <= high is a range not below 0, and the largest
                // range must lie within PLAIN.
                // The guard's test is first taken for the block as a whole
                // (no ratio leaving exceeds DWARF_RATIO times the smallest one
                // arriving), and where that bound fails, row by row.
                double nonfinite = 0.0, rmin = 0.0, rmax = 0.0, gone_max = 0.0, came_min = MAX_FINITE;
                for (std::size_t j = 0; j < cnt; ++j) {
                    const double hi = hk[j], low = lk[j];
                    const double r = hi - low;
                    nonfinite = nonfinite + r * 0.0;
                    rmin = r < rmin ? r : rmin;
                    rmax = r > rmax ? r : rmax;
                    v1 = std::fma(c1, r, v1 * m1);
                    v2 = std::fma(c2, v1, v2 * m2);
                    const double ratio = v2 == 0.0 ? 1.0 : v1 / v2;
                    fresh[j] = ratio;
                    const double old = q[j];
                    const double og = std::fabs(old), rc = std::fabs(ratio);
                    gone_max = og > gone_max ? og : gone_max;
                    came_min = rc < came_min ? rc : came_min;
                    total = total - old;
                    total = ratio + total;
                    yk[j] = total;
                }
                const bool plain = (nonfinite == 0.0) & (rmin >= 0.0) & (rmax <= PLAIN);
                const bool dwarfed = !(gone_max <= DWARF_RATIO * came_min) &&
                                     linear_window_dwarfed([q](std::size_t k) { return std::fabs(q[k]); }, sp, cnt);
                if (plain & !dwarfed & std::isfinite(total)) {
                    const std::size_t keep = cnt < sp ? cnt : sp;
                    for (std::size_t j = cnt - keep; j < cnt; ++j) w.exchange(fresh[j]);
                    e1 = v1;
                    e2 = v2;
                    sum = total;
                    ring = w;
                    done = e;
                    continue;
                }
                v1 = e1;
                v2 = e2;
                total = sum;
            }
            // The block checked whole (the first failing one is left to the
            // checked row loop), then its rows with every test.
            if (!detail::column_block_valid<Columns::HighLow>(Set{high, low}, b, e)) break;
            for (std::size_t k = b; k < e; ++k) {
                const double r = hb[k] - lb[k];
                if (!is_finite(r)) [[unlikely]] {
                    yb[k] = NO_VALUE;
                    continue;
                }
                v1 = std::fma(c1, r, v1 * m1);
                if (!is_finite(v1)) [[unlikely]] {
                    yb[k] = NO_VALUE;
                    continue;
                }
                v2 = std::fma(c2, v1, v2 * m2);
                const double ratio = v2 == 0.0 ? 1.0 : v1 / v2;
                const double old = w.exchange(ratio);
                total = total - old;
                total = ratio + total;
                // guard_sums, with the window as the cursor leaves it.
                const double gone = std::fabs(old);
                if (may_dwarf(gone, std::fabs(ratio)) | !std::isfinite(total)) [[unlikely]] {
                    double g = total;
                    resum_if_dwarfed(std::isfinite(total), gone, w.view(), ring_magnitudes(abs_magnitude),
                                     [](const auto& v) { return window_sum(v); }, &g);
                    total = g;
                }
                yb[k] = total;
            }
            e1 = v1;
            e2 = v2;
            sum = total;
            ring = w;
            done = e;
        }
    });
    s.ratios.settle(ring);
    s.range_avg.value = e1;
    s.double_avg.value = e2;
    s.sum = sum;
    // The last row with a value: every full-window row has one, so the sum
    // as the blocks leave it, once any row of them gave one.
    for (std::size_t k = done; k > i; --k)
        if (!std::isnan(y[k - 1])) {
            s.last = sum;
            break;
        }
    if (done == n) return Status::ok();
    return candle_column_batch<Columns::HighLow>(s, Set{high.subspan(done), low.subspan(done)}, out.subspan(done),
                                                 step);
}

}  // namespace qx
