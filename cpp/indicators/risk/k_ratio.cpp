#include "indicators/risk/k_ratio.hpp"

#include <cmath>

#include "indicators/risk/risk_frame.hpp"

namespace qx {

Result<KRatioState> k_ratio_state_new(std::uint64_t period) {
    if (auto e = check_risk_period(period, 3, "k-ratio needs period >= 3")) return *e;
    KRatioState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

// The cumulative value c(t) is the running total of the returns, oldest
// first; each pass builds it again by the same additions instead of keeping
// a vector of them, which gives the same doubles and needs no memory per value.
double k_ratio_of_window(const WindowRing<double>& ring) {
    const std::size_t n = ring.size();
    double total = 0.0, s = 0.0;
    ring.for_each([&](double r) {
        total = total + r;
        s = s + total;
    });
    const double N = static_cast<double>(n);
    const double xbar = (1.0 + N) * 0.5;
    const double ybar = s / N;

    double sxy = 0.0, sxx = 0.0;
    total = 0.0;
    std::size_t t = 0;
    ring.for_each([&](double r) {
        total = total + r;
        ++t;
        const double dt = static_cast<double>(t) - xbar;
        const double dy = total - ybar;
        sxy = sxy + dy * dt;
        sxx = sxx + dt * dt;
    });
    const double slope = sxy / sxx;
    const double intercept = ybar - xbar * slope;

    double sse = 0.0;
    total = 0.0;
    t = 0;
    ring.for_each([&](double r) {
        total = total + r;
        ++t;
        const double fit = static_cast<double>(t) * slope + intercept;
        const double e = total - fit;
        sse = sse + e * e;
    });
    if (sse <= 0.0) return 0.0;
    return slope / std::sqrt((sse / (N - 2.0)) / sxx);
}

void k_ratio_batch(KRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<k_ratio_update>);
}

}  // namespace qx
