#include "indicators/volatility/bomar_bands.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/sorted_deviations.hpp"

namespace qx {

Result<BomarBandsState> bomar_bands_state_new(std::uint64_t period, double coverage) {
    if (auto e = check_period(period)) return *e;
    if (!(is_finite(coverage) && coverage > 0.0 && coverage <= 1.0))
        return CoreError::invalid_parameter("bomar bands coverage must be a finite value in (0.0, 1.0]");
    BomarBandsState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    s.coverage = coverage;
    return s;
}

std::optional<std::array<double, 3>> bomar_bands_update(BomarBandsState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    // The mean afresh on every value: no running sum to drift.
    double total = -0.0;
    s.window.for_each_arrival([&](double v) { total = total + v; });
    const double mean = total / static_cast<double>(s.period);
    const double a = std::fabs(mean);
    double t = 0.0;  // a zero mean: every deviation counts as zero
    if (mean != 0.0) {
        // The relative deviation |(v - mean) / a| is |v - mean| / a, and
        // dividing by a > 0 keeps the order (an infinite a maps the largest
        // to NaN, which sorts last anyway): the k-th smallest relative
        // deviation is the k-th smallest absolute one divided by a. The
        // quantile reads one or two of them by rank from the window's two
        // runs either side of the mean; the abs after the division gives a
        // NaN the sign the relative deviation's abs gives it.
        const std::span<const double> v = s.window.values();
        const std::size_t split = count_below_sorted(v, mean);
        const auto dev = [mean](double y) { return std::fabs(y - mean); };
        t = quantile_by_rank(v.size(), s.coverage, [&](std::size_t k) {
            const DeviationPair p = deviation_pair(v, split, dev, k);
            return DeviationPair{std::fabs(p.kth / a), std::fabs(p.next / a)};
        });
    }
    const double h = a * t;
    return std::array<double, 3>{mean + h, mean, mean - h};
}

void bomar_bands_batch(BomarBandsState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, bomar_bands_update);
}

}  // namespace qx
