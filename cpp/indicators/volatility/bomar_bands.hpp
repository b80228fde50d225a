// Bomar bands: the window mean, plus and minus a half-width that is the
// `coverage` quantile of the values' deviations from the mean relative to the
// mean's magnitude, scaled back by it, so that about that share of the window
// lies between the bands.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/sorted_window.hpp"

namespace qx {

struct BomarBandsState {
    // The last `period` finite values. Short windows keep the arrival order
    // only and sort their deviations afresh; from LONG_WINDOW values up the
    // ascending copy is kept and the deviations come out of it in order.
    SortedWindow window;
    std::vector<double> deviations;  // working list, capacity `period`
    std::uint64_t period = 0;        // 1 .. MAX_PERIOD
    double coverage = 0.0;           // (0, 1]

    static constexpr std::uint64_t LONG_WINDOW = 32;

    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        deviations.clear();
    }
};

// period 0, then above MAX_PERIOD, then the coverage.
Result<BomarBandsState> bomar_bands_state_new(std::uint64_t period, double coverage);

std::optional<std::array<double, 3>> bomar_bands_update(BomarBandsState& s, double x);

void bomar_bands_batch(BomarBandsState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
