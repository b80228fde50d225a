// Line break: a line is drawn when a close goes beyond the last line in the
// current direction, or beyond the extreme of the kept history against it.
// ThreeLineBreakBars emits each line as a bar and keeps whole lines (their
// opens count for the extreme); ThreeLineBreak keeps closes only and gives
// the current direction, so the two can disagree on a reversal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "core/bar_builder.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// (open, close, direction)
using BreakLine = std::tuple<double, double, std::int8_t>;

// `kept` is a ring of at most `lines` lines, oldest at `head` once full; its
// room is reserved at construction.
struct ThreeLineBreakBarsState {
    std::optional<double> first_close;
    std::vector<BreakLine> kept;
    std::size_t head = 0;
    std::uint64_t lines = 3;
    void reset() {
        first_close.reset();
        kept.clear();
        head = 0;
    }

    // An undo record of the next steps, for a caller that keeps their change
    // only once it has used their bars: the first close, the ring's length and
    // head, and the lines the steps may overwrite. A step draws at most one
    // line; lines appended into free room are undone by the length alone, and
    // the ring overwrites from its head on (0 until it is full), so `steps`
    // steps overwrite at most the `steps` lines from the head on that lie
    // beyond the free room. Taking the record costs those lines, never the
    // lines kept: none at all for one step on a ring with room left.
    struct Undo {
        std::optional<double> first_close;
        std::size_t size = 0;
        std::size_t head = 0;
        std::size_t saved = 0;         // lines saved, the head's first
        BreakLine one{};               // the line saved when only one is
        std::vector<BreakLine> many;  // the lines saved when more are
    };
    Undo stage(std::size_t steps) const;
    void unstage(Undo&& u) noexcept;
};

struct ThreeLineBreakState {
    std::optional<double> value;
    std::vector<double> history;  // oldest first, at most `lines` closes
    std::uint64_t lines = 3;
    std::int8_t direction = 0;
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        value.reset();
        history.clear();
        direction = 0;
    }
};

Result<ThreeLineBreakBarsState> line_break_bars_state_new(std::uint64_t lines);
Result<ThreeLineBreakState> line_break_state_new(std::uint64_t lines);

void line_break_bars_update(ThreeLineBreakBarsState& s, double x, Bars<BreakLine>& out);
std::optional<double> line_break_update(ThreeLineBreakState& s, const Candle& c);

}  // namespace qx
