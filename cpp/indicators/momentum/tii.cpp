#include "indicators/momentum/tii.hpp"

#include <cstdint>

#include "core/batch.hpp"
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

// The rows from i while both windows are full: stops before a row the step
// must take (a value that is not finite, or the one on which the average is
// summed again) and returns it. A row whose guard test passes hands the state
// to the guard as the step does and takes it back.
std::size_t tii_full_rows(TiiState& s, const double* x, double* o, std::size_t i, std::size_t n) {
    const std::uint64_t dp = s.dev_period;
    const double near = s.near;
    SmaFullCursor average = sma_full_cursor(s.sma);
    WindowRing<double>::FullCursor devs = s.deviations.full_cursor();
    double above = s.sum_above, below = s.sum_below;
    std::uint64_t none_above = s.none_above, none_below = s.none_below;
    const auto settle = [&] {
        average.settle(s.sma);
        s.deviations.settle(devs);
        s.sum_above = above;
        s.sum_below = below;
        s.none_above = none_above;
        s.none_below = none_below;
    };
    const std::size_t from = i;
    // The row after the last one whose average's window was found flat: the
    // value before it arriving again keeps the window flat, unread.
    std::size_t flat_next = SIZE_MAX;
    for (; i < n; ++i) {
        const double v = x[i];
        if (!is_finite(v) || average.resums_next()) break;
        double dev = v - average.step(v);
        if (tii_near(dev, v, near)) [[unlikely]] {
            if ((i == flat_next && v == x[i - 1]) || tii_flat(v, average.ring, average.period)) {
                dev = 0.0;
                flat_next = i + 1;
            }
        }
        const double e = devs.exchange(dev);
        tii_take(above, below, none_above, none_below, e, dev);
        if (needs_guard(std::fabs(e), std::fabs(dev), above, below)) [[unlikely]] {
            settle();
            tii_guard(s, v, e);
            average.sum = s.sma.sum;
            above = s.sum_above;
            below = s.sum_below;
            none_above = s.none_above;
            none_below = s.none_below;
        }
        o[i] = tii_of(above, below, none_above, none_below, dp);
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
