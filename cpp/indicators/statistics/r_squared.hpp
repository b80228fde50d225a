// RSquared: the coefficient of determination of the least-squares line
// through the last `period` accepted values against the positions 0 (oldest)
// .. period - 1, on the sliding regression window the linear-regression
// indicators share. A flat window counts as a perfect fit (1.0).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/linreg_window.hpp"
#include "indicators/base/equal_run.hpp"

namespace qx {

// 2 <= period <= MAX_PERIOD.
struct RSquaredState {
    LinRegWindow window;
    EqualRun run;  // a flat window is a perfect fit

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.reset();
        run.clear();
    }
};

Result<RSquaredState> r_squared_state_new(std::uint64_t period);

[[gnu::always_inline]] inline std::optional<double> r_squared_update(RSquaredState& s, double y) {
    if (!is_finite(y)) return std::nullopt;
    LinRegWindow& w = s.window;
    s.run.push(y);
    linreg_push(w, y);
    if (!w.is_full()) return std::nullopt;
    if (s.run.covers(w.period)) return 1.0;
    const double n = w.n;
    const double m = w.sum_y / n;
    const double sst = w.sum_yy - (m * n) * m;
    if (!(sst > 0.0)) return 1.0;
    const double slope = (w.sum_xy * n - w.sum_y * w.sum_x) / w.denominator;
    // A squared slope over a spread above 0: never below 0, at most rounded
    // (or carried) above 1.
    const double r2 = (w.den_per_n * (slope * slope)) / sst;
    return r2 > 1.0 ? 1.0 : r2;
}

void r_squared_batch(RSquaredState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
