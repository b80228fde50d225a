#include "indicators/volatility/bomar_bands.hpp"

#include <algorithm>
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
    s.deviations.reserve(static_cast<std::size_t>(period));
    s.period = period;
    s.coverage = coverage;
    return s;
}

std::optional<std::array<double, 3>> bomar_bands_update(BomarBandsState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const bool long_window = s.period >= BomarBandsState::LONG_WINDOW;
    if (long_window)
        s.window.push(x);
    else
        s.window.push_arrival_only(x);
    if (!s.window.is_full()) return std::nullopt;
    // The mean afresh on every value: no running sum to drift.
    double total = -0.0;
    s.window.for_each_arrival([&](double v) { total = total + v; });
    const double mean = total / static_cast<double>(s.period);
    const double a = std::fabs(mean);
    std::vector<double>& d = s.deviations;
    const std::size_t n = static_cast<std::size_t>(s.period);
    // Only the two deviations the quantile reads are put in place: the list
    // up to them by the outward merge, or by selection in a short window
    // (equal keys are identical doubles, so any selection gives the values a
    // full sort would). A NaN, from an overflowing sum, sorts last.
    const std::size_t need = quantile_prefix_length(n, s.coverage);
    double t = 0.0;  // a zero mean: every deviation counts as zero
    if (mean != 0.0) {
        const auto dev = [mean, a](double v) { return std::fabs((v - mean) / a); };
        if (long_window) {
            merge_deviations(s.window.values(), d, mean, dev, need);
        } else {
            d.clear();
            s.window.for_each_arrival([&](double v) { d.push_back(dev(v)); });
            const auto below = [](double p, double q) { return total_order_key(p) < total_order_key(q); };
            // The (need - 1)-th smallest in place with the smaller ones before
            // it, then the largest of those just before it.
            std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(need - 1), d.end(), below);
            if (need >= 2) {
                const auto top = std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(need - 1), below);
                std::iter_swap(top, d.begin() + static_cast<std::ptrdiff_t>(need - 2));
            }
        }
        t = quantile_of_prefix(d.data(), n, s.coverage);
    }
    const double h = a * t;
    return std::array<double, 3>{mean + h, mean, mean - h};
}

void bomar_bands_batch(BomarBandsState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, bomar_bands_update);
}

}  // namespace qx
