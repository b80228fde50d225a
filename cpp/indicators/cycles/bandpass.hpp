// BANDPASS: the two-pole band-pass filter around a cycle period. Its
// recurrence (band_pass_value) is also the front end of the empirical mode
// decomposition.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

// beta = cos(2pi / period); alpha from gamma = 1 / cos(4pi * bandwidth / period).
// A gamma that is not positive (the cosine at or below zero) puts alpha at or
// below -1, and the recurrence then grows without bound.
struct BandPassCoefficients {
    double alpha;
    double beta;
    double gamma;
};
BandPassCoefficients band_pass_coefficients(std::uint64_t period, double four_pi_bandwidth);

// ((1 + alpha) * beta) * bp1 + (x - x2) * ((1 - alpha) * 0.5) - alpha * bp2, as written.
[[gnu::always_inline]] inline double band_pass_value(double alpha, double beta, double bp1, double bp2, double x,
                                                     double x2) {
    const double a = ((1.0 + alpha) * beta) * bp1;
    const double b = (x - x2) * ((1.0 - alpha) * 0.5);
    return (a + b) - alpha * bp2;
}

struct BandpassState {
    double x1 = 0.0;  // previous input
    double x2 = 0.0;  // input two back
    // Inputs taken, saturating at 2: x1 exists after one, x2 after two.
    std::uint8_t seen = 0;
    std::optional<double> last;
    std::uint64_t period = 0;
    double bandwidth = 0.0;
    double beta = 0.0;
    double alpha = 0.0;
    double bp1 = 0.0;
    double bp2 = 0.0;

    std::tuple<std::uint64_t, double> params() const { return {period, bandwidth}; }
    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        x1 = x2 = 0.0;
        seen = 0;
        last.reset();
        bp1 = bp2 = 0.0;
    }
};

Result<BandpassState> bandpass_state_new(std::uint64_t period, double bandwidth);

inline std::optional<double> bandpass_update(BandpassState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double bp = 0.0;
    if (s.seen == 2) [[likely]]
        bp = band_pass_value(s.alpha, s.beta, s.bp1, s.bp2, x, s.x2);
    else
        s.seen += 1;
    s.x2 = s.x1;
    s.x1 = x;
    s.bp2 = s.bp1;
    s.bp1 = bp;
    s.last = bp;
    return bp;
}

void bandpass_batch(BandpassState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
