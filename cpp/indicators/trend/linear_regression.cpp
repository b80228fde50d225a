#include "indicators/trend/linear_regression.hpp"

#include "core/period.hpp"
#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "indicators/base/linreg_rows.hpp"

// Lanes pass only between functions inlined into one another; the note on
// the calling convention of 32-byte vectors concerns calls never made.
#pragma GCC diagnostic ignored "-Wpsabi"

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

namespace {

using segment::Lanes;

// The read-outs of the other properties of the fitted line (FittedAt in
// linreg_rows.hpp reads a point of it), each on one row and on four lanes.
struct Intercept {
    static constexpr bool intercept = true;
    double operator()(double, double a) const { return a; }
    [[gnu::always_inline]] Lanes lanes(Lanes, Lanes a) const { return a; }
};
struct Slope {
    static constexpr bool intercept = false;
    double operator()(double b, double) const { return b; }
    [[gnu::always_inline]] Lanes lanes(Lanes b, Lanes) const { return b; }
};
// The C library's arctangent of each lane, then one multiplication by
// degrees per radian.
struct Angle {
    static constexpr bool intercept = false;
    double operator()(double b, double) const { return std::atan(b) * 57.29577951308232; }
    [[gnu::always_inline]] Lanes lanes(Lanes b, Lanes) const {
        return Lanes{std::atan(b[0]), std::atan(b[1]), std::atan(b[2]), std::atan(b[3])} *
               segment::broadcast(57.29577951308232);
    }
};

}  // namespace

void linear_regression_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    linreg_rows::regression_batch(s.window, in, out,
                                  linreg_rows::FittedAt{static_cast<double>(s.window.period) + -1.0});
}
void tsf_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    linreg_rows::regression_batch(s.window, in, out, linreg_rows::FittedAt{static_cast<double>(s.window.period)});
}
void linreg_intercept_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    linreg_rows::regression_batch(s.window, in, out, Intercept{});
}
void linreg_slope_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    linreg_rows::regression_batch(s.window, in, out, Slope{});
}
void linreg_angle_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    linreg_rows::regression_batch(s.window, in, out, Angle{});
}

}  // namespace qx
