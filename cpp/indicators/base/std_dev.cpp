#include "indicators/base/std_dev.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<StdDevState> stddev_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    StdDevState s;
    s.values = WindowRing<double>(period);
    s.period = period;
    return s;
}

void stddev_recentre(StdDevState& s) {
    double sum = 0.0;
    s.values.for_each([&](double v) { sum = sum + v; });
    const double mean = sum / static_cast<double>(s.values.size());
    double ds = 0.0;
    double dss = 0.0;
    s.values.for_each([&](double v) {
        const double d = v - mean;
        ds = ds + d;
        dss = dss + d * d;
    });
    s.pivot = mean;
    s.dev_sum = ds;
    s.dev_sq_sum = dss;
    s.since_recentre = 0;
}

void stddev_batch(StdDevState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, stddev_update);
}

}  // namespace qx
