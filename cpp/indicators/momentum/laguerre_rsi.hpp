// Laguerre RSI: the price through a four-element Laguerre filter with damping
// `gamma`, and an RSI over the differences of neighbouring elements.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct LaguerreRsiState {
    std::optional<double> value;
    double gamma = 0.0;              // 0 .. 1
    double one_minus_gamma = 1.0;
    double l0 = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    double l3 = 0.0;
    bool primed = false;

    bool is_ready() const { return value.has_value(); }
    // The first finite input already gives 50.
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        value.reset();
        l0 = l1 = l2 = l3 = 0.0;
        primed = false;
    }
};

inline constexpr const char* LAGUERRE_GAMMA_MESSAGE = "LaguerreRSI gamma must be a finite value in [0, 1]";

// NaN, infinite, below 0 or above 1 -> InvalidPeriod with the gamma text.
Result<LaguerreRsiState> laguerre_rsi_state_new(double gamma);

inline std::optional<double> laguerre_rsi_update(LaguerreRsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.primed) {
        s.l0 = s.l1 = s.l2 = s.l3 = x;
        s.primed = true;
        s.value = 50.0;
        return 50.0;
    }
    const double g = s.gamma;
    const double o0 = s.l0;
    const double o1 = s.l1;
    const double o2 = s.l2;
    // A filter at rest at x stays there: every element is x and no gap opens.
    // Computed, (x * g) + (x * (1 - g)) may miss x by an ulp (x = 100.42,
    // g = 0.8), and the gaps of that ulp would read 0 or 100 on a flat series.
    if (x == o0) [[unlikely]] {
        if ((o0 == o1) & (o1 == o2) & (o2 == s.l3)) {
            s.value = 50.0;
            return 50.0;
        }
    }
    const double n0 = (o0 * g) + (x * s.one_minus_gamma);
    const double n1 = (o1 * g) + (o0 - g * n0);
    const double n2 = (o2 * g) + (o1 - g * n1);
    const double n3 = (g * s.l3) + (o2 - g * n2);
    s.l0 = n0;
    s.l1 = n1;
    s.l2 = n2;
    s.l3 = n3;
    // Each neighbouring pair adds its gap to cu when the first is not below
    // the second, else to cd. Both sums start at +0.0 and only grow, so adding
    // +0.0 to the other one changes nothing, and b - a is exactly -(a - b):
    // written as selects, without branches the prices would mispredict. (Only
    // a NaN element could tell the two forms apart, and then both give 50.)
    const double d01 = n0 - n1;
    const double d12 = n1 - n2;
    const double d23 = n2 - n3;
    const bool u01 = n0 >= n1;
    const bool u12 = n1 >= n2;
    const bool u23 = n2 >= n3;
    double cu = 0.0;
    double cd = 0.0;
    cu = cu + (u01 ? d01 : 0.0);
    cd = cd + (u01 ? 0.0 : -d01);
    cu = cu + (u12 ? d12 : 0.0);
    cd = cd + (u12 ? 0.0 : -d12);
    cu = cu + (u23 ? d23 : 0.0);
    cd = cd + (u23 ? 0.0 : -d23);
    double out = 50.0;
    if (cu + cd > 0.0) {
        out = (cu * 100.0) / (cd + cu);
        if (out < 0.0) out = 0.0;
        if (out > 100.0) out = 100.0;
    }
    s.value = out;
    return out;
}

void laguerre_rsi_batch(LaguerreRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
