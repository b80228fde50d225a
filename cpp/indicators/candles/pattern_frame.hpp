// The frame every candlestick-pattern class stands on: the window of the last
// N-1 accepted candles, the ready flag, the step that `update` and every batch
// row run, and the candle measurements the pattern rules are written in.
//
// A class supplies only its rule, as a small struct:
//
//     struct MarubozuRule {
//         static constexpr std::size_t candles = 1;   // N: candles the rule judges
//         double shadow_fraction = 0.05;               // constants fixed at construction
//         double operator()(const Candle& c) const;   // oldest candle first, newest last
//     };
//
// and runs on PatternState<MarubozuRule> with pattern_step<MarubozuRule>.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/candle_columns.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

// ---------------------------------------------------------------- candle geometry
//
// Plain double arithmetic on one candle's fields: no tolerance, no rescaling,
// no fused multiply-add. Every candle that reaches a rule has passed the candle
// checks, so its prices are finite and its range is never negative.

// close - open: positive for a rising candle, negative for a falling one.
inline double body(const Candle& c) { return c.close - c.open; }
inline double body_size(const Candle& c) { return std::fabs(c.close - c.open); }
inline double candle_range(const Candle& c) { return c.high - c.low; }
inline double body_top(const Candle& c) { return c.open > c.close ? c.open : c.close; }
inline double body_bottom(const Candle& c) { return c.open < c.close ? c.open : c.close; }
inline double upper_shadow(const Candle& c) { return c.high - body_top(c); }
inline double lower_shadow(const Candle& c) { return body_bottom(c) - c.low; }

// The midpoint of two prices that never overflows (core/numeric.hpp).
inline double midpoint(double a, double b) { return safe_midpoint(a, b); }

// A body of at least half the candle's range (exactly half counts).
inline bool is_long_body(const Candle& c) { return body_size(c) >= 0.5 * candle_range(c); }

// A doji body: at most a tenth of the range, on a candle that has a range. A
// flat candle (open = high = low = close) is no doji here.
inline bool is_doji_body(const Candle& c) {
    const double r = candle_range(c);
    return r > 0.0 && body_size(c) <= 0.1 * r;
}

// The same test without the range condition: a flat candle passes. The rules
// written on it test the range themselves first.
inline bool is_doji_body_or_flat(const Candle& c) { return body_size(c) <= 0.1 * candle_range(c); }

// a and b within a relative tolerance of the larger magnitude; equal prices
// (two zeros included) are equal.
inline bool prices_equal(double a, double b, double tol) {
    const double fa = std::fabs(a), fb = std::fabs(b);
    return std::fabs(a - b) <= tol * (fa > fb ? fa : fb);
}

// ---------------------------------------------------------------- codes
//
// On a stream of candles a rule's tests pass and fail at random, so a branch
// per test, or per outcome, is mispredicted often. Rules combine their tests
// with & (they have no effects, and every price is finite, so the outcome is
// that of testing them one after the other) and pick the code with these
// table reads, which the compiler keeps free of branches.

// `code` when `holds`, else 0.0.
inline double code_if(bool holds, double code) {
    const double pick[2] = {0.0, code};
    return pick[holds];
}

// +1.0 when `bullish` holds, else -1.0 when `bearish` holds, else 0.0.
inline double signal(bool bullish, bool bearish) {
    static constexpr double pick[4] = {0.0, 1.0, -1.0, 1.0};
    return pick[static_cast<unsigned>(bullish) | (static_cast<unsigned>(bearish) << 1)];
}

// ---------------------------------------------------------------- the window

// The last H accepted candles, oldest first. The slots fill from the youngest
// end, so a count of filled slots says which hold a candle: slots[H - filled]
// onwards.
template <std::size_t H>
struct CandleWindow {
    std::array<Candle, H> slots{};
    std::uint8_t filled = 0;

    bool full() const { return filled == H; }
    // Every candle moves one place older, the oldest drops out, `c` is the youngest.
    void push(const Candle& c) {
        if constexpr (H > 0) {
            for (std::size_t i = 0; i + 1 < H; ++i) slots[i] = slots[i + 1];
            slots[H - 1] = c;
            if (filled < H) ++filled;
        }
    }
    void clear() { filled = 0; }
};

// ---------------------------------------------------------------- the state and its step

template <class Rule>
struct PatternState {
    static constexpr std::size_t N = Rule::candles;
    static_assert(N >= 1 && N <= 6, "a pattern judges one to six candles");

    CandleWindow<N - 1> window;
    Rule rule;  // the class's rule and the constants its constructor fixed
    bool ready = false;

    // Empties the window; the constants stay.
    void reset() {
        window.clear();
        ready = false;
        if constexpr (requires(Rule& r) { r.reset(); }) rule.reset();
    }
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return N; }
};

// The constructor of a class without parameters: the rule's constants as declared.
template <class Rule>
Result<PatternState<Rule>> pattern_state_new() {
    return PatternState<Rule>{};
}

// One accepted candle: judged with the held ones once all N-1 slots were
// filled before it (which sets the ready flag), then stored as the youngest.
// A code (+1.0, -1.0 or 0.0) or nothing while the window fills.
template <class Rule>
inline std::optional<double> pattern_step(PatternState<Rule>& s, const Candle& c) {
    constexpr std::size_t H = Rule::candles - 1;
    if constexpr (H == 0) {
        s.ready = true;
        return s.rule(c);
    } else {
        if (!s.window.full()) {
            s.window.push(c);
            return std::nullopt;
        }
        const double code = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return s.rule(s.window.slots[I]..., c);
        }(std::make_index_sequence<H>{});
        s.window.push(c);
        s.ready = true;
        return code;
    }
}

// ---------------------------------------------------------------- the column batch

// Whether a row of the columns forms a valid candle (volume 0): low, open,
// close and high ordered inside +-max, which also rules out every NaN and
// infinity. One test per row in place of the checks one by one.
inline bool pattern_row_ok(double o, double h, double l, double c) {
    constexpr double MAX = std::numeric_limits<double>::max();
    return (l >= -MAX) & (l <= o) & (o <= h) & (l <= c) & (c <= h) & (h <= MAX);
}

// batch(open, high, low, close): the rows of pattern_step over the columns.
// Blocks of rows run on a local copy of the state with the row tests gathered
// per block; a block with a failing row is run again from its first row by
// the one candle-column loop, which stops at that row with its message and
// leaves the rows before it applied. The columns are equally long.
template <class Rule>
Status pattern_batch(PatternState<Rule>& s, std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = open.size();
    require_same_length(n, out.size());
    constexpr std::size_t BLOCK = 1024;
    const double *o = open.data(), *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    for (std::size_t b = 0; b < n; b += BLOCK) {
        const std::size_t e = std::min(n, b + BLOCK);
        PatternState<Rule> local = s;
        bool good = true;
        for (std::size_t i = b; i < e; ++i) {
            good &= pattern_row_ok(o[i], h[i], l[i], c[i]);
            const std::optional<double> v = pattern_step(local, Candle{o[i], h[i], l[i], c[i], 0.0, 0});
            y[i] = v ? *v : NO_VALUE;
        }
        if (good) [[likely]] {
            s = local;
            continue;
        }
        const std::size_t k = e - b;
        const ColumnSpans<Columns::OpenHighLowClose> rows{open.subspan(b, k), high.subspan(b, k), low.subspan(b, k),
                                                          close.subspan(b, k)};
        const Status st = candle_column_batch<Columns::OpenHighLowClose>(s, rows, out.subspan(b, k),
                                                                         inline_step<pattern_step<Rule>>);
        if (st.failed()) return st;
    }
    return Status::ok();
}

}  // namespace qx
