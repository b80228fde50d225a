#include "indicators/momentum/tii.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<TiiState> tii_state_new(std::uint64_t sma_period, std::uint64_t dev_period) {
    if (sma_period == 0 || dev_period == 0) return CoreError::period_zero();
    if (sma_period > MAX_PERIOD) return max_period_error();
    Result<SmaState> sma = sma_state_new(sma_period);
    if (!sma) return sma.error();
    TiiState s;
    s.sma = std::move(sma).value();
    s.deviations = WindowRing<double>(dev_period);
    s.sma_period = sma_period;
    s.dev_period = dev_period;
    s.near = sma_period > 1 ? TII_NEAR : 0.0;
    return s;
}

namespace {

// The deviation sums over the window, oldest first from 0.0, and its runs.
TiiGuarded deviation_sums(RingView<double> devs, double sma_sum) {
    TiiGuarded r{sma_sum, 0.0, 0.0, 0, 0};
    devs.for_each([&](double v) {
        r.above = r.above + (v > 0.0 ? v : 0.0);
        r.below = r.below + (v < 0.0 ? -v : 0.0);
        r.none_above = v > 0.0 ? 0 : r.none_above + 1;
        r.none_below = v < 0.0 ? 0 : r.none_below + 1;
    });
    return r;
}

bool flat_at(const double* ring, std::uint64_t n, double x) {
    for (std::uint64_t i = 0; i < n; ++i)
        if (ring[i] != x) return false;
    return true;
}

}  // namespace

bool tii_flat(double x, const double* sma_ring, std::uint64_t sma_period) {
    return flat_at(sma_ring, sma_period, x);
}

std::optional<TiiGuarded> tii_guarded(double above, double below, double gone, RingView<double> devs, double x,
                                      const double* sma_ring, std::uint64_t sma_head, std::uint64_t sma_period,
                                      double sma_sum) {
    if (flat_at(sma_ring, sma_period, x)) {
        double exact = -0.0;
        for (std::uint64_t i = sma_head; i < sma_period; ++i) exact += sma_ring[i];
        for (std::uint64_t i = 0; i < sma_head; ++i) exact += sma_ring[i];
        if (exact != sma_sum) return deviation_sums(devs, exact);
    }
    if (std::isfinite(above) && std::isfinite(below) &&
        !dwarfs(std::fabs(gone), [&](auto&& f) { devs.for_each([&](double v) { f(std::fabs(v)); }); }))
        return std::nullopt;
    return deviation_sums(devs, sma_sum);
}

namespace {

// Whether x[j] == x[j - 1] for some j of [1, n): two pairs of neighbours at a
// time, the compares or-ed and read once at the end.
bool equal_neighbours(const double* x, std::size_t n) {
    __m128d equal = _mm_setzero_pd();
    std::size_t j = 1;
    for (; j + 4 <= n; j += 4) {
        equal = _mm_or_pd(equal, _mm_cmpeq_pd(_mm_loadu_pd(x + j), _mm_loadu_pd(x + j - 1)));
        equal = _mm_or_pd(equal, _mm_cmpeq_pd(_mm_loadu_pd(x + j + 2), _mm_loadu_pd(x + j + 1)));
    }
    bool any = _mm_movemask_pd(equal) != 0;
    for (; j < n; ++j) any |= x[j] == x[j - 1];
    return any;
}

// The rows from i while both windows are full: stops before a row the step
// must take (a value that is not finite, or outside a quiet span the one on
// which the average is summed again) and returns it. A row whose guard test
// passes hands the state to the guard as the step does and takes it back.
// `x` is the batch's input from its first row: every finite row before i has
// been pushed into the average, in order.
//
// The rows run in spans. Where one packed pass finds the values arriving in a
// span and those leaving the average in it quiet (sma_quiet_values; the
// average's window holds x[k - p .. k) at row k), the average's guard cannot
// pass: the span carries the average's sum without its test, and sums it
// again where the step does. A flat window of the average is then p equal
// values of x in a row: where a packed comparison of neighbouring values
// finds no two equal, no row of the span tests its deviation for one either;
// elsewhere the span counts the run of equal values and reads no window. A
// span that is not quiet takes the step's tests on every row.
std::size_t tii_full_rows(TiiState& s, const double* x, double* o, std::size_t i, std::size_t n) {
    const std::uint64_t dp = s.dev_period;
    const double near = s.near;
    // Both windows' places and the sums in scalars of their own: a struct of
    // them that the cold calls' settling reads was kept in memory, its sum's
    // store and load on the chain from row to row.
    const SmaFullCursor average = sma_full_cursor(s.sma);
    double* const ring = average.ring;
    const std::size_t p = average.period;
    const double pd = static_cast<double>(p);
    std::size_t head = average.head;
    std::uint64_t since = average.since;
    double sum = average.sum;
    const WindowRing<double>::FullCursor devs = s.deviations.full_cursor();
    double* const slots = devs.slots;
    const std::size_t cap = devs.cap;
    std::size_t slot = devs.head;
    double above = s.sum_above, below = s.sum_below;
    std::uint64_t none_above = s.none_above, none_below = s.none_below;
    const auto settle = [&] {
        s.sma.head = head;
        s.sma.since_resum = since;
        s.sma.sum = sum;
        s.deviations.settle({slots, slot, cap});
        s.sum_above = above;
        s.sum_below = below;
        s.none_above = none_above;
        s.none_below = none_below;
    };
    // The row after the last one whose average's window was found flat: the
    // value before it arriving again keeps the window flat, unread.
    std::size_t flat_next = SIZE_MAX;
    // Row k's deviation from its average `a`, 0 over a flat window (tii_update).
    const auto deviation = [&](std::size_t k, double v, double a) __attribute__((always_inline)) {
        double dev = v - a;
        if (tii_near(dev, v, near)) [[unlikely]] {
            if ((k == flat_next && v == x[k - 1]) || tii_flat(v, ring, p)) {
                dev = 0.0;
                flat_next = k + 1;
            }
        }
        return dev;
    };
    // The deviation into its window and the sums, their guard, and the index.
    const auto take = [&](std::size_t k, double v, double dev) __attribute__((always_inline)) {
        const double e = slots[slot];
        slots[slot] = dev;
        slot = slot + 1 == cap ? 0 : slot + 1;
        tii_take(above, below, none_above, none_below, e, dev);
        if (needs_guard(std::fabs(e), std::fabs(dev), above, below)) [[unlikely]] {
            settle();
            tii_guard(s, v, e);
            sum = s.sma.sum;
            above = s.sum_above;
            below = s.sum_below;
            none_above = s.none_above;
            none_below = s.none_below;
        }
        o[k] = tii_of(above, below, none_above, none_below, dp);
    };
    // The average's step on a full window, its guard's test where `Guard`.
    const auto push = [&]<bool Guard>(double v) __attribute__((always_inline)) {
        const double old = ring[head];
        ring[head] = v;
        sum = v + (sum - old);
        if (Guard) sum = sma_guard_ring(sum, old, v, ring, p, head);
        head = head + 1 == p ? 0 : head + 1;
        since += 1;
    };
    // The run of equal values that ends at the row before (counted back no
    // further than p at a span's start): in a quiet span the average's window
    // is flat just when the run reaches p.
    std::size_t run = 0;
    // Row k of a quiet span: the step's average without its guard's test
    // (on the row that completes its sixteenth period, `Resum`, the step's
    // re-summation of its window), and the flat test only where a window may
    // be flat, by the run instead of reading the window.
    const auto quiet_row = [&]<bool MayBeFlat, bool Resum>(std::size_t k) __attribute__((always_inline)) {
        const double v = x[k];
        push.template operator()<false>(v);
        if (Resum) {
            // The window is x[k + 1 - p .. k], oldest first, as sma_resum
            // takes it from the ring.
            double acc = -0.0;
            for (std::size_t j = k + 1 - p; j <= k; ++j) acc += x[j];
            sum = acc;
            since = 0;
        }
        const double a = sum / pd;
        double dev = v - a;
        if (MayBeFlat) {
            // Masks, not branches: a price on a grid moves on a row or not
            // at random, and the two tests together seldom hold.
            run = (run & -static_cast<std::size_t>(v == x[k - 1])) + 1;
            if (static_cast<int>(run >= p) & static_cast<int>(tii_near(dev, v, near))) [[unlikely]]
                dev = 0.0;
        }
        take(k, v, dev);
    };
    const std::uint64_t lap = 16 * p;
    // The rows before the one on which the average is summed again.
    const auto to_resum = [&] { return lap - 1 - std::min<std::uint64_t>(since, lap - 1); };
    const auto quiet_rows = [&]<bool MayBeFlat>(std::size_t k, std::size_t end) __attribute__((always_inline)) {
        if (MayBeFlat) {
            run = 1;
            while (run < p && x[k - 1 - run] == x[k - 1]) ++run;
        }
        while (k < end) {
            const std::size_t resum = k + to_resum();
            for (const std::size_t to = std::min(resum, end); k < to; ++k)
                quiet_row.template operator()<MayBeFlat, false>(k);
            if (k == end) break;
            quiet_row.template operator()<MayBeFlat, true>(k++);
        }
    };

    const std::size_t from = i;
    const std::size_t span = std::max<std::size_t>(FINITE_BLOCK, p);
    while (i < n) {
        const std::size_t end = n - i > span ? i + span : n;
        if (i >= p && sma_quiet_values(x + (i - p), end - (i - p))) {
            // A window of one value is never read as flat (near is 0).
            if (near != 0.0 && equal_neighbours(x + (i - p), end - (i - p)))
                quiet_rows.template operator()<true>(i, end);
            else
                quiet_rows.template operator()<false>(i, end);
            i = end;
            continue;
        }
        // Up to the row on which the average is summed again: the step takes it.
        for (const std::size_t to = std::min<std::size_t>(end, i + to_resum()); i < to; ++i) {
            const double v = x[i];
            if (!is_finite(v)) break;
            push.template operator()<true>(v);
            take(i, v, deviation(i, v, sum / pd));
        }
        if (i < end) break;
    }
    settle();
    if (i > from) s.value = o[i - 1];
    return i;
}

}  // namespace

void tii_batch(TiiState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const double* x = in.data();
    double* o = out.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        if (s.sma.filled == s.sma.period && s.deviations.full()) {
            i = tii_full_rows(s, x, o, i, n);
            if (i == n) break;
        }
        const std::optional<double> v = tii_update(s, x[i]);
        o[i] = v ? *v : NO_VALUE;
        ++i;
    }
}

}  // namespace qx
