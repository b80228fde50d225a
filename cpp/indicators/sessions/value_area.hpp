// ValueArea and CompositeProfile: the point of control of the window's volume
// profile and the value area around it, the run of adjacent bins holding at
// least `value_area_pct` of the volume, grown one bin at a time towards the
// fuller neighbour (ties go above). ValueArea reports the value area's outer
// bin edges, CompositeProfile the centres of its outer bins.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/sessions/price_profile.hpp"

namespace qx {

struct ValueAreaState {
    std::optional<std::array<double, 3>> last;
    ProfileWindow window;
    std::vector<double> bins;  // the step's histogram, reserved once
    std::uint64_t period = 0;
    std::uint64_t bin_count = 0;
    double value_area_pct = 0.7;
    bool edges = true;  // ValueArea: bin edges; CompositeProfile: bin centres

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        last.reset();
    }
};

inline constexpr const char* VALUE_AREA_PCT_MESSAGE = "value_area_pct must be in (0, 1]";

inline Result<ValueAreaState> value_area_state(std::uint64_t period, std::uint64_t bin_count, double pct, bool edges) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(bin_count)) return *e;
    if (!(pct > 0.0 && pct <= 1.0))
        return edges ? CoreError::invalid_period(VALUE_AREA_PCT_MESSAGE)
                     : CoreError::invalid_parameter(VALUE_AREA_PCT_MESSAGE);
    ValueAreaState s;
    s.period = period;
    s.bin_count = bin_count;
    s.value_area_pct = pct;
    s.edges = edges;
    s.bins = bin_buffer<double>(bin_count);
    s.window = ProfileWindow(period);
    return s;
}

inline Result<ValueAreaState> value_area_state_new(std::uint64_t period, std::uint64_t bin_count, double pct) {
    return value_area_state(period, bin_count, pct, true);
}
inline Result<ValueAreaState> composite_profile_state_new(std::uint64_t period, std::uint64_t bin_count,
                                                          double pct) {
    return value_area_state(period, bin_count, pct, false);
}

// (poc, vah, val) of a full window.
inline std::array<double, 3> value_area_levels(ValueAreaState& s) {
    const PriceRange r = window_range(s.window);
    if (r.flat()) return {r.lo, r.lo, r.lo};
    double* bins = s.bins.data();
    const std::uint64_t n = s.bin_count;
    volume_histogram(s.window, r, n, bins);
    const double width = bin_width(r, n);
    double total = -0.0;
    for (std::uint64_t k = 0; k < n; ++k) total = total + bins[k];
    const std::size_t p = poc_bin(bins, n);
    std::size_t lower = p, upper = p;
    double area = bins[p];
    const double target = total * s.value_area_pct;
    constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
    while (area < target) {
        if (lower == 0 && upper == n - 1) break;
        const double above = upper + 1 < n ? bins[upper + 1] : NEG_INF;
        const double below = lower > 0 ? bins[lower - 1] : NEG_INF;
        if (above >= below) {
            upper += 1;
            area = area + bins[upper];
        } else {
            lower -= 1;
            area = area + bins[lower];
        }
    }
    const double poc = bin_centre(r.lo, width, p);
    if (s.edges) return {poc, bin_upper_edge(r.lo, width, upper), bin_lower_edge(r.lo, width, lower)};
    return {poc, bin_centre(r.lo, width, upper), bin_centre(r.lo, width, lower)};
}

inline std::optional<std::array<double, 3>> value_area_update(ValueAreaState& s, const Candle& c) {
    s.window.push(profile_bar(c));
    if (!s.window.full()) return std::nullopt;
    s.last = value_area_levels(s);
    return s.last;
}

inline std::tuple<std::uint64_t, std::uint64_t, double> value_area_params(const ValueAreaState& s) {
    return {s.period, s.bin_count, s.value_area_pct};
}

}  // namespace qx
