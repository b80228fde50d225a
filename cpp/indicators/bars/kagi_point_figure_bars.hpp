// Kagi segments and point-and-figure columns: both follow the running extreme
// of a close stream and report a finished leg when the price turns back by a
// reversal amount (a price distance for kagi, a count of grid boxes for
// point-and-figure).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/bar_builder.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

// (start, end, direction)
using KagiSegment = std::tuple<double, double, std::int8_t>;
// (direction, high, low)
using PointFigureColumn = std::tuple<std::int8_t, double, double>;

struct KagiBarsState {
    std::optional<double> extreme;
    double reversal = 0.0;
    double start = 0.0;
    std::int8_t direction = 0;
    void reset() {
        extreme.reset();
        start = 0.0;
        direction = 0;
    }
};

struct PointFigureBarsState {
    double box_size = 0.0;
    std::uint64_t reversal = 3;
    double high = 0.0;
    double low = 0.0;
    std::int8_t direction = 0;
    bool started = false;
    void reset() {
        high = 0.0;
        low = 0.0;
        direction = 0;
        started = false;
    }
};

Result<KagiBarsState> kagi_bars_state_new(double reversal);
Result<PointFigureBarsState> point_figure_bars_state_new(double box_size, std::uint64_t reversal);

// New extremes are strict, reversals inclusive; the first move only sets the
// direction.
inline void kagi_bars_update(KagiBarsState& s, double x, Bars<KagiSegment>& out) {
    if (!s.extreme) {
        s.extreme = x;
        s.start = x;
        return;
    }
    const double e = *s.extreme;
    const double r = s.reversal;
    if (s.direction == 0) {
        if (x > e) {
            s.direction = 1;
            s.extreme = x;
        } else if (x < e) {
            s.direction = -1;
            s.extreme = x;
        }
    } else if (s.direction == 1) {
        if (x > e) {
            s.extreme = x;
        } else if (x <= e - r) {
            out.emplace_back(s.start, e, std::int8_t{1});
            s.start = e;
            s.direction = -1;
            s.extreme = x;
        }
    } else {
        if (x < e) {
            s.extreme = x;
        } else if (x >= r + e) {
            out.emplace_back(s.start, e, std::int8_t{-1});
            s.start = e;
            s.direction = 1;
            s.extreme = x;
        }
    }
}

inline constexpr const char* POINT_FIGURE_NOT_FINITE =
    "close gives a grid price that is not finite for this box_size";

// Every comparison is on the close snapped down to the box grid. A grid price
// that is not finite (a box far below the close's scale, or a column edge
// beyond the largest double) is refused and leaves the state as it was, so no
// column ever reports one.
inline Status point_figure_bars_update(PointFigureBarsState& s, double x, Bars<PointFigureColumn>& out) {
    const double b = s.box_size;
    const double d = std::floor(x / b) * b;
    if (!is_finite(d)) [[unlikely]]
        return StaticError{POINT_FIGURE_NOT_FINITE};
    if (!s.started) {
        s.started = true;
        s.high = d;
        s.low = d;
        return Status::ok();
    }
    const double rb = static_cast<double>(s.reversal) * b;
    if (s.direction == 0) {
        if (d >= s.high + b) {
            s.direction = 1;
            s.high = d;
        } else if (d <= s.low - b) {
            s.direction = -1;
            s.low = d;
        }
    } else if (s.direction == 1) {
        if (d > s.high) {
            s.high = d;
        } else if (d <= s.high - rb) {
            const double top = s.high - b;
            if (!is_finite(top)) [[unlikely]]
                return StaticError{POINT_FIGURE_NOT_FINITE};
            out.emplace_back(std::int8_t{1}, s.high, s.low);
            s.direction = -1;
            s.high = top;
            s.low = d;
        }
    } else {
        if (d < s.low) {
            s.low = d;
        } else if (d >= rb + s.low) {
            const double bottom = b + s.low;
            if (!is_finite(bottom)) [[unlikely]]
                return StaticError{POINT_FIGURE_NOT_FINITE};
            out.emplace_back(std::int8_t{-1}, s.high, s.low);
            s.direction = 1;
            s.low = bottom;
            s.high = d;
        }
    }
    return Status::ok();
}

}  // namespace qx
