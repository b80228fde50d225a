#include "indicators/volatility/linreg_channel.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

namespace {

Result<RegressionChannelState> regression_channel_new(std::uint64_t period, double multiplier, std::uint64_t least,
                                                      const char* too_short, double ssr_offset) {
    if (period < least) return CoreError::invalid_period(too_short);
    if (period > MAX_PERIOD) return max_period_error();
    if (auto e = check_multiplier(multiplier)) return *e;
    RegressionChannelState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    s.multiplier = multiplier;
    const double n = static_cast<double>(period);
    s.sum_x = 0.5 * ((n - 1.0) * n);
    s.sum_x2 = ((n + n) - 1.0) * ((n - 1.0) * n) / 6.0;
    s.denominator = s.sum_x2 * n - s.sum_x * s.sum_x;
    s.ssr_divisor = n - ssr_offset;
    return s;
}

}  // namespace

Result<RegressionChannelState> linreg_channel_state_new(std::uint64_t period, double multiplier) {
    return regression_channel_new(period, multiplier, 2, "linear regression channel needs period >= 2", 0.0);
}

Result<RegressionChannelState> standard_error_bands_state_new(std::uint64_t period, double multiplier) {
    return regression_channel_new(period, multiplier, 3, "standard error bands need period >= 3", 2.0);
}

std::array<double, 3> regression_channel_bands(const RegressionChannelState& s) {
    const double n = static_cast<double>(s.period);
    double total = -0.0;
    s.ring.for_each([&](double v) { total = total + v; });
    const double mean = total / n;
    double sy = 0.0;
    double sxy = 0.0;
    double i = 0.0;
    s.ring.for_each([&](double v) {
        const double y = v - mean;
        sy = sy + y;
        sxy = sxy + y * i;
        i = i + 1.0;
    });
    const double slope = (sxy * n - sy * s.sum_x) / s.denominator;
    const double icpt = (sy - s.sum_x * slope) / n;
    double ssr = 0.0;
    i = 0.0;
    s.ring.for_each([&](double v) {
        const double r = (v - mean) - (i * slope + icpt);
        ssr = ssr + r * r;
        i = i + 1.0;
    });
    const double value = (n - 1.0) * slope + (mean + icpt);
    const double h = std::sqrt(ssr / s.ssr_divisor) * s.multiplier;
    return {value + h, value, value - h};
}

void regression_channel_batch(RegressionChannelState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, regression_channel_update);
}

}  // namespace qx
