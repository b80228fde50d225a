#include "indicators/volume/mfi.hpp"

#include "core/period.hpp"

namespace qx {

Result<MfiState> mfi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MfiState s;
    s.period = period;
    s.positive = WindowRing<double>(period);
    s.negative = WindowRing<double>(period);
    return s;
}

void mfi_resum(MfiState& s) {
    double p = -0.0, n = -0.0;
    s.positive.for_each([&](double v) { p = p + v; });
    s.negative.for_each([&](double v) { n = n + v; });
    s.positive_sum = p;
    s.negative_sum = n;
    s.positive_since = 0;
    s.negative_since = 0;
}

}  // namespace qx
