// Holt's double exponential smoothing (no seasonal part): a smoothed level
// and trend whose sum is the one-step-ahead forecast.
#pragma once
#include <optional>
#include <span>

#include "core/core_error.hpp"

namespace qx {

struct HoltWintersState {
    bool has_level = false;  // level and trend present (from the second input)
    double level = 0.0;
    double trend = 0.0;
    std::optional<double> first;
    double alpha = 0.0;
    double beta = 0.0;

    bool is_ready() const { return has_level; }
    std::uint64_t warmup_period() const { return 2; }
    std::optional<double> level_value() const {
        if (!has_level) return std::nullopt;
        return level;
    }
    std::optional<double> trend_value() const {
        if (!has_level) return std::nullopt;
        return trend;
    }
    std::optional<double> forecast() const {
        if (!has_level) return std::nullopt;
        return trend + level;
    }
    void reset() {
        has_level = false;
        level = trend = 0.0;
        first.reset();
    }
};

// Checks alpha, then beta: each finite in (0, 1].
Result<HoltWintersState> holt_winters_state_new(double alpha, double beta);
std::optional<double> holt_winters_update(HoltWintersState& s, double x);
void holt_winters_batch(HoltWintersState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
