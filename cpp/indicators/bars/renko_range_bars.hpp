// Renko bricks and range bars: fixed-size bricks measured from an anchor
// price. Renko remembers the direction of its last brick and needs two boxes
// against it to reverse; range bars emit a bar for every full range the close
// moves away from the anchor, either way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/bar_builder.hpp"
#include "core/core_error.hpp"

namespace qx {

// (open, close, direction)
using Brick = std::tuple<double, double, std::int8_t>;

// One close may complete at most this many bricks: beyond it the list would
// exhaust memory long before the loop ends, so the close is refused.
inline constexpr std::size_t MAX_BRICKS_PER_CLOSE = std::size_t{1} << 20;

struct RenkoBarsState {
    std::optional<double> anchor;
    double box_size = 0.0;
    std::int8_t direction = 0;
    void reset() {
        anchor.reset();
        direction = 0;
    }
};

struct RangeBarsState {
    std::optional<double> anchor;
    double range = 0.0;
    void reset() { anchor.reset(); }
};

Result<RenkoBarsState> renko_bars_state_new(double box_size);
Result<RangeBarsState> range_bars_state_new(double range);

namespace detail {
// True when the close lies more boxes from the anchor than one close may
// complete; halved first so that the distance itself cannot overflow.
inline bool too_many_boxes(double x, double a, double box) {
    return !(__builtin_fabs(x * 0.5 - a * 0.5) / box <= static_cast<double>(MAX_BRICKS_PER_CLOSE / 2));
}
}  // namespace detail

// The anchor, box and direction stay in locals while the pass loop runs and
// are written back once; a refused close leaves them and `out` as they were.
inline Status renko_bars_update(RenkoBarsState& s, double x, Bars<Brick>& out) {
    if (!s.anchor) {
        s.anchor = x;
        return Status::ok();
    }
    double a = *s.anchor;
    const double b = s.box_size;
    const double b2 = b + b;
    std::int8_t dir = s.direction;
    if (detail::too_many_boxes(x, a, b))
        return StaticError{"close is too far from the anchor: more than 1048576 bricks at once"};
    const std::size_t start = out.size();
    for (;;) {
        double next;
        if (dir >= 0 && x >= a + b) {
            next = a + b;
            out.emplace_back(a, next, std::int8_t{1});
            dir = 1;
        } else if (dir == 0 && x <= a - b) {
            next = a - b;
            out.emplace_back(a, next, std::int8_t{-1});
            dir = -1;
        } else if (dir == 1 && x <= a - b2) {
            next = a - b2;
            out.emplace_back(a - b, next, std::int8_t{-1});
            dir = -1;
        } else if (dir == -1 && x <= a - b) {
            next = a - b;
            out.emplace_back(a, next, std::int8_t{-1});
        } else if (dir == -1 && x >= b2 + a) {
            next = b2 + a;
            out.emplace_back(a + b, next, std::int8_t{1});
            dir = 1;
        } else {
            break;
        }
        if (next == a) [[unlikely]] {
            out.resize(start);
            return StaticError{"box_size is too small to move the anchor price"};
        }
        if (out.size() - start > MAX_BRICKS_PER_CLOSE) [[unlikely]] {
            out.resize(start);
            return StaticError{"close is too far from the anchor: more than 1048576 bricks at once"};
        }
        a = next;
    }
    s.anchor = a;
    s.direction = dir;
    return Status::ok();
}

// The up loop runs first, so one close never gives bars both ways.
inline Status range_bars_update(RangeBarsState& s, double x, Bars<Brick>& out) {
    if (!s.anchor) {
        s.anchor = x;
        return Status::ok();
    }
    double a = *s.anchor;
    const double r = s.range;
    if (detail::too_many_boxes(x, a, r))
        return StaticError{"close is too far from the anchor: more than 1048576 bars at once"};
    const std::size_t start = out.size();
    auto refuse = [&](const char* m) {
        out.resize(start);
        return Status(StaticError{m});
    };
    while (x >= a + r) {
        const double next = a + r;
        if (next == a) [[unlikely]]
            return refuse("range is too small to move the anchor price");
        out.emplace_back(a, next, std::int8_t{1});
        if (out.size() - start > MAX_BRICKS_PER_CLOSE) [[unlikely]]
            return refuse("close is too far from the anchor: more than 1048576 bars at once");
        a = next;
    }
    while (x <= a - r) {
        const double next = a - r;
        if (next == a) [[unlikely]]
            return refuse("range is too small to move the anchor price");
        out.emplace_back(a, next, std::int8_t{-1});
        if (out.size() - start > MAX_BRICKS_PER_CLOSE) [[unlikely]]
            return refuse("close is too far from the anchor: more than 1048576 bars at once");
        a = next;
    }
    s.anchor = a;
    return Status::ok();
}

}  // namespace qx
