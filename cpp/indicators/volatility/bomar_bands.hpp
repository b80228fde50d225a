// Bomar bands: the window mean, plus and minus a half-width that is the
// `coverage` quantile of the values' deviations from the mean relative to the
// mean's magnitude, scaled back by it, so that about that share of the window
// lies between the bands.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_window.hpp"

namespace qx {

struct BomarBandsState {
    // The last `period` finite values, in arrival order (for the mean) and
    // ascending (for the deviations' quantile).
    SortedWindow window;
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD
    double coverage = 0.0;     // (0, 1]

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

// period 0, then above MAX_PERIOD, then the coverage.
Result<BomarBandsState> bomar_bands_state_new(std::uint64_t period, double coverage);

std::optional<std::array<double, 3>> bomar_bands_update(BomarBandsState& s, double x);

void bomar_bands_batch(BomarBandsState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
