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
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/candle_columns.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

// ---------------------------------------------------------------- candle geometry
//
// Plain double arithmetic on one candle's fields: no tolerance, no rescaling,
// no fused multiply-add. Every candle that reaches a rule has passed the candle
// checks, so its prices are finite and its range is never negative.

// `a` when `first` holds, else `b`, by masks: a select that a loop of rows
// runs on several rows at once and a single row runs without a branch.
inline double code_pick(bool first, double a, double b) {
    const std::uint64_t m = -static_cast<std::uint64_t>(first);
    return std::bit_cast<double>((m & std::bit_cast<std::uint64_t>(a)) | (~m & std::bit_cast<std::uint64_t>(b)));
}

// close - open: positive for a rising candle, negative for a falling one.
inline double body(const Candle& c) { return c.close - c.open; }
inline double body_size(const Candle& c) { return std::fabs(c.close - c.open); }
inline double candle_range(const Candle& c) { return c.high - c.low; }
inline double body_top(const Candle& c) { return c.open > c.close ? c.open : c.close; }
inline double body_bottom(const Candle& c) { return c.open < c.close ? c.open : c.close; }
inline double upper_shadow(const Candle& c) { return c.high - body_top(c); }
inline double lower_shadow(const Candle& c) { return body_bottom(c) - c.low; }

// The midpoint of two prices that never overflows: safe_midpoint of
// core/numeric.hpp, its two forms worked out and one kept, so that a loop of
// rows has no branch in it (same doubles).
inline double midpoint(double a, double b) {
    const bool near = (std::fabs(a) <= HALF_MAX) & (std::fabs(b) <= HALF_MAX);
    return code_pick(near, (a + b) * 0.5, a * 0.5 + b * 0.5);
}

// A body of at least half the candle's range (exactly half counts).
inline bool is_long_body(const Candle& c) { return body_size(c) >= 0.5 * candle_range(c); }

// A doji body: at most a tenth of the range, on a candle that has a range. A
// flat candle (open = high = low = close) is no doji here.
inline bool is_doji_body(const Candle& c) {
    const double r = candle_range(c);
    return (r > 0.0) & (body_size(c) <= 0.1 * r);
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
// masks: no branch in a loop of rows, and a loop the compiler can run on
// several rows at once (a table read per row would keep it one row at a time).

// `code` when `holds`, else +0.0: the code's bits under an all-ones or
// all-zeros mask.
inline double code_if(bool holds, double code) {
    return std::bit_cast<double>(-static_cast<std::uint64_t>(holds) & std::bit_cast<std::uint64_t>(code));
}

// +1.0 when `bullish` holds, else -1.0 when `bearish` holds, else 0.0.
inline double signal(bool bullish, bool bearish) {
    const std::uint64_t up = -static_cast<std::uint64_t>(bullish);
    const std::uint64_t down = -static_cast<std::uint64_t>(bearish) & ~up;
    return std::bit_cast<double>((up & std::bit_cast<std::uint64_t>(1.0)) | (down & std::bit_cast<std::uint64_t>(-1.0)));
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

// The rows [0, n) of pattern_step over the columns, in blocks of rows on a
// local copy of the state with the row tests gathered per block; a block with
// a failing row is run again from its first row by the one candle-column
// loop, which stops at that row with its message and leaves the rows before
// it applied.
template <class Rule>
Status pattern_rows_stepped(PatternState<Rule>& s, std::span<const double> open, std::span<const double> high,
                            std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = open.size();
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

namespace detail {

// Rows [b, e) of the rule over the columns (b >= H): each row's N candles are
// rows of the columns. Taken eight rows at a time into a local, whose stores
// cannot alias the columns, so that a rule written in tests combined with &
// runs on several rows at once where the processor can; the doubles are those
// of the rule row by row. True when every row passes the candle checks.
template <class Rule>
[[gnu::always_inline]] inline bool pattern_rows(Rule& rule, const double* o, const double* h, const double* l,
                                                const double* c, double* y, std::size_t b, std::size_t e) {
    constexpr std::size_t H = Rule::candles - 1;
    constexpr std::size_t W = 8;
    const auto judge = [&](std::size_t i) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return rule(Candle{o[i - H + I], h[i - H + I], l[i - H + I], c[i - H + I], 0.0, 0}...);
        }(std::make_index_sequence<H + 1>{});
    };
    std::uint64_t bad = 0;
    std::size_t i = b;
    for (; i + W <= e; i += W) {
        double part[W];
        for (std::size_t k = 0; k < W; ++k) {
            bad |= static_cast<std::uint64_t>(!pattern_row_ok(o[i + k], h[i + k], l[i + k], c[i + k]));
            part[k] = judge(i + k);
        }
        std::memcpy(y + i, part, sizeof part);
    }
    for (; i < e; ++i) {
        bad |= static_cast<std::uint64_t>(!pattern_row_ok(o[i], h[i], l[i], c[i]));
        y[i] = judge(i);
    }
    return bad == 0;
}

}  // namespace detail

// batch(open, high, low, close): the rows of pattern_step over the columns.
// The first N-1 rows are stepped through the window the state holds. From row
// N-1 on, every row's N candles are rows of the columns themselves (a failing
// row ends the batch, so all rows before it were accepted): the rule reads
// them there, block by block with the row tests gathered per block, and the
// window is filled from the columns only where the rows stop. A block with a
// failing row is run again from its first row by the candle-column loop, on
// the state as it stood before the block. The columns are equally long.
template <class Rule>
Status pattern_batch(PatternState<Rule>& s, std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close, std::span<double> out) {
    constexpr std::size_t H = Rule::candles - 1;
    const std::size_t n = open.size();
    require_same_length(n, out.size());
    const std::size_t head = std::min(n, H);
    const Status first = pattern_rows_stepped(s, open.first(head), high.first(head), low.first(head),
                                              close.first(head), out.first(head));
    if (first.failed() || n == head) return first;

    constexpr std::size_t BLOCK = 1024;
    const double *o = open.data(), *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    const auto row = [&](std::size_t j) { return Candle{o[j], h[j], l[j], c[j], 0.0, 0}; };
    // The window as the rows before row b leave it (b >= H).
    const auto hold_rows_before = [&](std::size_t b) {
        for (std::size_t k = 0; k < H; ++k) s.window.slots[k] = row(b - H + k);
        s.window.filled = static_cast<std::uint8_t>(H);
    };
    for (std::size_t b = head; b < n; b += BLOCK) {
        const std::size_t e = std::min(n, b + BLOCK);
        Rule rule = s.rule;  // a rule with fields of its own moves them only for a block that passes
        bool good = true;
        run_route([&] { good = detail::pattern_rows(rule, o, h, l, c, y, b, e); });
        if (good) [[likely]] {
            s.rule = rule;
            s.ready = true;
            continue;
        }
        hold_rows_before(b);
        const std::size_t k = e - b;
        const ColumnSpans<Columns::OpenHighLowClose> rows{open.subspan(b, k), high.subspan(b, k), low.subspan(b, k),
                                                          close.subspan(b, k)};
        return candle_column_batch<Columns::OpenHighLowClose>(s, rows, out.subspan(b, k),
                                                              inline_step<pattern_step<Rule>>);
    }
    hold_rows_before(n);
    return Status::ok();
}

}  // namespace qx
