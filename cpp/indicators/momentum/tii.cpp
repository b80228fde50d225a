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

// The deviation sums over the window, oldest first from 0.0, its newest
// `redone` deviations taken as `dev`.
TiiGuarded deviation_sums(RingView<double> devs, std::uint64_t redone, double dev, double sma_sum) {
    double above = 0.0, below = 0.0;
    const std::size_t n = devs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = i + redone >= n ? dev : devs[i];
        above = above + (v > 0.0 ? v : 0.0);
        below = below + (v < 0.0 ? -v : 0.0);
    }
    return {sma_sum, dev, redone, above, below};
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

void tii_batch(TiiState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, tii_update);
}

}  // namespace qx
