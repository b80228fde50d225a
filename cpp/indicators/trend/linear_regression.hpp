// The regression family: LinearRegression, TSF, LINEARREG_INTERCEPT,
// LinRegSlope and LinRegAngle. Each owns one sliding least-squares window and
// reads one property of its fitted line: the value at the newest point, the
// forecast one step beyond it, the value at the oldest point, the slope, or
// the slope as an angle in degrees.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/linreg_window.hpp"

namespace qx {

struct LinRegState {
    LinRegWindow window;

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() { window.reset(); }
};

// period < 2 (0 included) -> InvalidPeriod with the class's own text, then
// above MAX_PERIOD -> InvalidPeriod; then the window's ring is reserved.
Result<LinRegState> linear_regression_state_new(std::uint64_t period);
Result<LinRegState> tsf_state_new(std::uint64_t period);
Result<LinRegState> linreg_intercept_state_new(std::uint64_t period);
Result<LinRegState> linreg_slope_state_new(std::uint64_t period);
Result<LinRegState> linreg_angle_state_new(std::uint64_t period);

inline std::optional<double> linear_regression_update(LinRegState& s, double x) { return linreg_update(s.window, x); }
inline std::optional<double> tsf_state_update(LinRegState& s, double x) { return tsf_update(s.window, x); }
inline std::optional<double> linreg_intercept_state_update(LinRegState& s, double x) {
    return linreg_intercept_update(s.window, x);
}
inline std::optional<double> linreg_slope_state_update(LinRegState& s, double x) {
    return linreg_slope_update(s.window, x);
}
// The C library's arctangent, then one multiplication by degrees per radian.
inline std::optional<double> linreg_angle_update(LinRegState& s, double x) {
    const std::optional<double> b = linreg_slope_update(s.window, x);
    if (!b) return std::nullopt;
    return std::atan(*b) * 57.29577951308232;
}

void linear_regression_batch(LinRegState& s, std::span<const double> in, std::span<double> out);
void tsf_batch(LinRegState& s, std::span<const double> in, std::span<double> out);
void linreg_intercept_batch(LinRegState& s, std::span<const double> in, std::span<double> out);
void linreg_slope_batch(LinRegState& s, std::span<const double> in, std::span<double> out);
void linreg_angle_batch(LinRegState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
