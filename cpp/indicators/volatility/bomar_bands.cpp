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
    if (mean == 0.0) {
        d.assign(static_cast<std::size_t>(s.period), 0.0);
    } else if (long_window) {
        merge_deviations(s.window.values(), d, mean, [mean, a](double v) { return std::fabs((v - mean) / a); });
    } else {
        d.clear();
        s.window.for_each_arrival([&](double v) { d.push_back(std::fabs((v - mean) / a)); });
        // Equal keys are identical doubles, so any sort gives the one list;
        // a NaN (from an overflowing sum) sorts last.
        std::sort(d.begin(), d.end(), [](double p, double q) { return total_order_key(p) < total_order_key(q); });
    }
    const double h = a * sorted_quantile(d, s.coverage);
    return std::array<double, 3>{mean + h, mean, mean - h};
}

void bomar_bands_batch(BomarBandsState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, bomar_bands_update);
}

}  // namespace qx
