#include "indicators/momentum/tii.hpp"

#include <cstring>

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
    return s;
}

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The deviation sums over the window, oldest first from 0.0, and its runs,
// its newest `redone` deviations taken as `dev`.
TiiGuarded deviation_sums(RingView<double> devs, std::uint64_t redone, double dev, double sma_sum) {
    double above = 0.0, below = 0.0;
    std::uint64_t none_above = 0, none_below = 0;
    const std::size_t n = devs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = i + redone >= n ? dev : devs[i];
        above = above + (v > 0.0 ? v : 0.0);
        below = below + (v < 0.0 ? -v : 0.0);
        none_above = v > 0.0 ? 0 : none_above + 1;
        none_below = v < 0.0 ? 0 : none_below + 1;
    }
    return {sma_sum, dev, redone, above, below, none_above, none_below};
}

bool flat_at(const double* ring, std::uint64_t n, double x) {
    for (std::uint64_t i = 0; i < n; ++i)
        if (ring[i] != x) return false;
    return true;
}

// The newest run of deviations with the bits of `v`, the newest `skip` passed by.
std::uint64_t run_of(RingView<double> devs, std::uint64_t skip, double v) {
    const std::size_t n = devs.size();
    std::uint64_t run = 0;
    while (skip + run < n && same_bits(devs[n - 1 - skip - run], v)) ++run;
    return run;
}

}  // namespace

std::optional<TiiGuarded> tii_guarded(double above, double below, double gone, double dev, double x,
                                      RingView<double> devs, const double* sma_ring, std::uint64_t sma_head,
                                      std::uint64_t sma_period, double sma_sum, std::uint64_t since_resum) {
    if (flat_at(sma_ring, sma_period, x)) {
        double exact = -0.0;
        for (std::uint64_t i = sma_head; i < sma_period; ++i) exact += sma_ring[i];
        for (std::uint64_t i = 0; i < sma_head; ++i) exact += sma_ring[i];
        const std::uint64_t newest = run_of(devs, 0, dev);
        if (exact != sma_sum)
            return deviation_sums(devs, newest, x - exact / static_cast<double>(sma_period), exact);
        // The newest run starts at the average's re-summation: the run before
        // it took that re-summation's residue.
        if (newest == since_resum + 1 && newest < devs.size()) {
            const std::uint64_t stale = run_of(devs, newest, devs[devs.size() - 1 - newest]);
            if (stale >= 2) return deviation_sums(devs, newest + stale, dev, sma_sum);
        }
    }
    if (std::isfinite(above) && std::isfinite(below) &&
        !dwarfs(std::fabs(gone), [&](auto&& f) { devs.for_each([&](double v) { f(std::fabs(v)); }); }))
        return std::nullopt;
    return deviation_sums(devs, 0, dev, sma_sum);
}

namespace {

// The rows from i while both windows are full: stops before a row the step
// must take (a value that is not finite, or the one on which the average is
// summed again) and returns it. A row whose guard test passes hands the state
// to the guard as the step does and takes it back.
std::size_t tii_full_rows(TiiState& s, const double* x, double* o, std::size_t i, std::size_t n) {
    const std::uint64_t dp = s.dev_period;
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
    for (; i < n; ++i) {
        const double v = x[i];
        if (!is_finite(v) || average.resums_next()) break;
        const double dev = v - average.step(v);
        const double e = devs.exchange(dev);
        tii_take(above, below, none_above, none_below, e, dev);
        if (needs_guard(std::fabs(e), std::fabs(dev), above, below)) [[unlikely]] {
            settle();
            tii_guard(s, v, dev, e);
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
