#include "indicators/trend/linear_regression.hpp"

#include "core/period.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {
namespace {

Result<LinRegState> regression_state(std::uint64_t period, const char* below_two) {
    if (period < 2) return CoreError::invalid_period(below_two);
    if (period > MAX_PERIOD) return max_period_error();
    LinRegState s;
    s.window = LinRegWindow::with_period(period);
    return s;
}

}  // namespace

Result<LinRegState> linear_regression_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression needs period >= 2");
}
Result<LinRegState> tsf_state_new(std::uint64_t period) {
    return regression_state(period, "time series forecast needs period >= 2");
}
Result<LinRegState> linreg_intercept_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression intercept needs period >= 2");
}
Result<LinRegState> linreg_slope_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression slope needs period >= 2");
}
Result<LinRegState> linreg_angle_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression slope needs period >= 2");
}

void linear_regression_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<linear_regression_update>(s, in, out);
}
void tsf_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<tsf_state_update>(s, in, out);
}
void linreg_intercept_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<linreg_intercept_state_update>(s, in, out);
}
void linreg_slope_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<linreg_slope_state_update>(s, in, out);
}
void linreg_angle_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    routed_value_batch<linreg_angle_update>(s, in, out);
}

}  // namespace qx
