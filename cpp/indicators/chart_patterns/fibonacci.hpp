// The Fibonacci tools: levels, a channel, fan rays, arcs and time zones drawn
// from the pivots of a percent-reversal swing tracker. Each class is the
// tracker alone; every output is recomputed on each bar from the held pivots
// (and, for the tools that measure time, the index of the bar just fed).
//
// A tool is a small struct:
//
//     struct FibRetracementTool {
//         static constexpr std::size_t max_pivots = 2;  // pivots the tracker keeps
//         static constexpr std::size_t needed = 2;      // pivots held before a value
//         static constexpr std::uint64_t warmup = 2;
//         static constexpr std::size_t k = 7;           // values per bar
//         static constexpr bool prices_only = true;     // values change only with the pivots
//         static std::array<double, k> levels(const SwingTracker& t);
//     };
//
// Every level is a product followed by a sum, operands in the order written,
// never fused.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/chart_patterns/swing_tracker.hpp"

namespace qx {

namespace fib {
struct NoMemo {};
template <class Tool>
struct MemoOfT {
    using type = NoMemo;
};
template <class Tool>
    requires requires { typename Tool::Memo; }
struct MemoOfT<Tool> {
    using type = typename Tool::Memo;
};
template <class Tool>
using MemoOf = typename MemoOfT<Tool>::type;
}  // namespace fib

// A tool whose values depend on the pivot prices alone (`prices_only`) keeps
// the values it drew last and draws again only on a bar that confirms a
// pivot: between confirmations they cannot change.
template <class Tool>
struct FibState {
    static_assert(Tool::max_pivots >= 2 && Tool::max_pivots <= SwingTracker::CAPACITY);
    SwingTracker tracker = swing_tracker(Tool::max_pivots);
    std::array<double, Tool::k> drawn{};
    bool have_drawn = false;
    [[no_unique_address]] fib::MemoOf<Tool> memo{};  // what a tool carries from bar to bar, if anything

    void reset() {
        tracker.reset();
        have_drawn = false;
        memo = {};
    }
    bool is_ready() const { return tracker.count >= Tool::needed; }
    std::uint64_t warmup_period() const { return Tool::warmup; }
};

template <class Tool>
Result<FibState<Tool>> fib_state_new() {
    return FibState<Tool>{};
}

// One accepted candle: its high and low reach the tracker; the tool draws its
// values once the tracker holds the pivots it needs.
template <class Tool>
inline std::optional<std::array<double, Tool::k>> fib_step(FibState<Tool>& s, const Candle& c) {
    const bool confirmed = update_swing(s.tracker, c.high, c.low);
    if (s.tracker.count < Tool::needed) return std::nullopt;
    if constexpr (Tool::prices_only) {
        if (confirmed || !s.have_drawn) {
            s.drawn = Tool::levels(s.tracker);
            s.have_drawn = true;
        }
        return s.drawn;
    } else if constexpr (requires { typename Tool::Memo; }) {
        return Tool::levels(s.tracker, s.memo);
    } else {
        return Tool::levels(s.tracker);
    }
}

namespace fib {

// Bars from pivot index `from` to `to` (to > from), as a double.
inline double bars(std::uint64_t to, std::uint64_t from) { return static_cast<double>(to - from); }
// The index of the bar just fed.
inline std::uint64_t now(const SwingTracker& t) { return t.bar_count - 1; }

// The seven retracement levels of the leg from `start` to `end`:
// (start - end) x r + end, then end + (start - end). The 0 level is the leg's
// end itself: a leg whose size overflows would otherwise give 0 x inf = NaN there.
inline std::array<double, 7> retracement(double start, double end) {
    const double d = start - end;
    const double zero = std::isinf(d) ? end : d * 0.0 + end;
    return {zero, d * 0.236 + end, d * 0.382 + end, d * 0.5 + end, d * 0.618 + end, d * 0.786 + end, end + d};
}

}  // namespace fib

struct FibRetracementTool {
    static constexpr std::size_t max_pivots = 2, needed = 2, k = 7;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) {
        return fib::retracement(t.pivots[0].price, t.pivots[1].price);
    }
};

struct FibExtensionTool {
    static constexpr std::size_t max_pivots = 2, needed = 2, k = 5;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) {
        const double p0 = t.pivots[0].price, d = t.pivots[1].price - p0;
        return {d * 1.272 + p0, d * 1.414 + p0, d * 1.618 + p0, d * 2.0 + p0, d * 2.618 + p0};
    }
};

struct GoldenPocketTool {
    static constexpr std::size_t max_pivots = 2, needed = 2, k = 3;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) {
        const double p1 = t.pivots[1].price, d = t.pivots[0].price - p1;
        const double a = 0.618 * d + p1, b = d * 0.65 + p1;
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        return {lo, safe_midpoint(lo, hi), hi};
    }
};

// The retracement of the largest leg among the held pivots; on equal sizes the
// newest leg wins.
struct AutoFibTool {
    static constexpr std::size_t max_pivots = 6, needed = 2, k = 7;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) {
        std::size_t best = 0;
        double size = std::fabs(t.pivots[0].price - t.pivots[1].price);
        for (std::size_t j = 1; j + 1 < t.count; ++j) {
            const double s = std::fabs(t.pivots[j].price - t.pivots[j + 1].price);
            if (s >= size) {
                size = s;
                best = j;
            }
        }
        return fib::retracement(t.pivots[best].price, t.pivots[best + 1].price);
    }
};

// The move from the first pivot to the second, projected from the third.
struct FibProjectionTool {
    static constexpr std::size_t max_pivots = 3, needed = 3, k = 4;
    static constexpr std::uint64_t warmup = 3;
    static constexpr bool prices_only = true;
    static std::array<double, k> levels(const SwingTracker& t) {
        const double d = t.pivots[1].price - t.pivots[0].price, c = t.pivots[2].price;
        return {d * 0.618 + c, d + c, d * 1.618 + c, c + d * 2.618};
    }
};

// A base line through the oldest and newest pivot, extended to the current
// bar, and its parallels at multiples of the middle pivot's distance from it.
struct FibChannelTool {
    static constexpr std::size_t max_pivots = 3, needed = 3, k = 4;
    static constexpr std::uint64_t warmup = 3;
    static constexpr bool prices_only = false;
    static std::array<double, k> levels(const SwingTracker& t) {
        const SwingPivot &a = t.pivots[0], &b = t.pivots[1], &c = t.pivots[2];
        const double slope = (c.price - a.price) / fib::bars(c.index, a.index);
        const double offset = b.price - (fib::bars(b.index, a.index) * slope + a.price);
        const double base = fib::bars(fib::now(t), a.index) * slope + a.price;
        return {base, 0.618 * offset + base, offset + base, offset * 1.618 + base};
    }
};

// Rays from the older pivot through the retracements of the leg at the newer
// pivot's bar; `fan_382` passes through the 0.382 retracement, so its factor is 0.618.
struct FibFanTool {
    static constexpr std::size_t max_pivots = 2, needed = 2, k = 3;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = false;
    static std::array<double, k> levels(const SwingTracker& t) {
        const SwingPivot &a = t.pivots[0], &b = t.pivots[1];
        const double kk = fib::bars(fib::now(t), a.index) / fib::bars(b.index, a.index);
        const double d = b.price - a.price;
        return {(0.618 * d) * kk + a.price, (0.5 * d) * kk + a.price, (0.382 * d) * kk + a.price};
    }
};

// Arcs around the newer pivot that close in on it as bars pass.
struct FibArcsTool {
    static constexpr std::size_t max_pivots = 2, needed = 2, k = 3;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = false;
    static std::array<double, k> levels(const SwingTracker& t) {
        const SwingPivot &a = t.pivots[0], &b = t.pivots[1];
        const double m = fib::bars(fib::now(t), b.index) / fib::bars(b.index, a.index);
        const double q = 1.0 - m * m;
        const double s = std::sqrt(q > 0.0 ? q : 0.0);
        const double d = a.price - b.price;
        return {(0.382 * d) * s + b.price, (0.5 * d) * s + b.price, (d * 0.618) * s + b.price};
    }
};

// Whether the bars since the newest pivot's bar are a zone number (1, 2, 3,
// 5, 8, ...) and how far the next one is. The count grows by one a bar between
// pivots, so the pair of zone numbers around it is carried from bar to bar
// (`Memo`) and walked from the start only when a new pivot restarts the count.
struct FibTimeZonesTool {
    static constexpr std::size_t max_pivots = 2, needed = 1, k = 2;
    static constexpr std::uint64_t warmup = 2;
    static constexpr bool prices_only = false;

    struct Memo {
        bool valid = false;
        std::uint64_t d = 0;     // bars counted on the last bar
        std::uint64_t zone = 0;  // the largest zone number at most d
        std::uint64_t next = 0;  // the zone number after it, the first above d
        bool on = false;
    };

    // The zone pair around d from the start of the sequence.
    static void walk(Memo& m, std::uint64_t d) {
        std::uint64_t z = 1, next = 2;
        bool on = false;
        while (next <= d) {
            on = on || z == d;
            std::uint64_t after;
            if (__builtin_add_overflow(z, next, &after)) [[unlikely]]
                after = UINT64_MAX;  // beyond any count of bars
            z = next;
            next = after;
        }
        m = Memo{true, d, z, next, on || z == d};
    }

    static std::array<double, k> levels(const SwingTracker& t, Memo& m) {
        const std::uint64_t d = fib::now(t) - t.newest().index;
        if (m.valid && d == m.d + 1) {
            m.d = d;
            m.on = d == m.next;
            if (m.on) {
                std::uint64_t after;
                if (__builtin_add_overflow(m.zone, m.next, &after)) [[unlikely]]
                    after = UINT64_MAX;
                m.zone = m.next;
                m.next = after;
            }
        } else if (!(m.valid && d == m.d)) {
            walk(m, d);
        }
        return {m.on ? 1.0 : 0.0, static_cast<double>(m.next - d)};
    }
};

}  // namespace qx
