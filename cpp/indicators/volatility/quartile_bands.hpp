// Quartile bands: the upper quartile, the median and the lower quartile of
// the last `period` values, interpolated.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_window.hpp"

namespace qx {

struct QuartileBandsState {
    SortedWindow window;       // the last `period` finite values
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

// period 0, then above MAX_PERIOD.
Result<QuartileBandsState> quartile_bands_state_new(std::uint64_t period);

inline std::optional<std::array<double, 3>> quartile_bands_update(QuartileBandsState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::span<const double> v = s.window.values();
    const double upper = sorted_quantile(v, 0.75);
    const double middle = sorted_quantile(v, 0.5);
    const double lower = sorted_quantile(v, 0.25);
    return std::array<double, 3>{upper, middle, lower};
}

void quartile_bands_batch(QuartileBandsState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
