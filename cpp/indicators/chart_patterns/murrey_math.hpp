// MurreyMathLines: the range of the last `period` bars, from the lowest low to
// the highest high, cut into eighths; the nine levels from the top (mm8_8)
// down to the bottom (mm0_8). Plain eighths: no rounding to a price grid.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"

namespace qx {

// The extreme of a sliding window as a monotone queue: the values that can
// still become the extreme, oldest first, each with its arrival number. A
// value arriving drops the queued ones it strictly beats, so among equal
// values the oldest stays in front: the value one pass from the oldest with
// strict compares would find. The storage is taken at construction without
// touching it, so a long window costs address space until bars arrive.
class MonotoneWindow {
public:
    MonotoneWindow() = default;
    explicit MonotoneWindow(std::uint64_t capacity)
        : buf_(new Entry[static_cast<std::size_t>(capacity)]), cap_(static_cast<std::size_t>(capacity)) {}
    MonotoneWindow(MonotoneWindow&&) noexcept = default;
    MonotoneWindow& operator=(MonotoneWindow&&) noexcept = default;

    // Drops the front when it arrived before `first`, the oldest arrival in the window.
    void expire(std::uint64_t first) {
        if (len_ != 0 && buf_[head_].seq < first) {
            head_ = head_ + 1 == cap_ ? 0 : head_ + 1;
            --len_;
        }
    }
    // `beats(a, b)`: a newer value a makes an older b useless.
    template <class Beats>
    void push(double v, std::uint64_t seq, Beats beats) {
        std::size_t len = len_;  // in a register: stores to the entries could alias the member
        while (len != 0 && beats(v, at(len - 1).v)) --len;
        at(len) = Entry{v, seq};
        len_ = len + 1;
    }
    double front() const { return buf_[head_].v; }
    void clear() {
        head_ = 0;
        len_ = 0;
    }

private:
    struct Entry {
        double v;
        std::uint64_t seq;
    };
    Entry& at(std::size_t i) {
        std::size_t k = head_ + i;
        if (k >= cap_) k -= cap_;
        return buf_[k];
    }

    std::unique_ptr<Entry[]> buf_;
    std::size_t cap_ = 0, head_ = 0, len_ = 0;
};

struct MurreyMathLinesState {
    bool has_output = false;  // a value has been given since construction or reset
    std::uint64_t period = 0;
    std::uint64_t seen = 0;   // bars since construction or reset
    MonotoneWindow highs;     // the window's highest high in front
    MonotoneWindow lows;      // the window's lowest low in front

    void reset() {
        has_output = false;
        seen = 0;
        highs.clear();
        lows.clear();
    }
    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return period; }
};

inline Result<MurreyMathLinesState> murrey_math_lines_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MurreyMathLinesState s;
    s.period = period;
    s.highs = MonotoneWindow(period);
    s.lows = MonotoneWindow(period);
    return s;
}

[[gnu::always_inline]] inline std::optional<std::array<double, 9>> murrey_math_lines_update(MurreyMathLinesState& s,
                                                                                         const Candle& c) {
    const std::uint64_t seq = s.seen++;
    if (seq >= s.period) {
        s.highs.expire(seq + 1 - s.period);
        s.lows.expire(seq + 1 - s.period);
    }
    s.highs.push(c.high, seq, [](double v, double old) { return v > old; });
    s.lows.push(c.low, seq, [](double v, double old) { return v < old; });
    if (s.seen < s.period) return std::nullopt;
    const double hh = s.highs.front(), ll = s.lows.front();
    const double step = (hh - ll) * 0.125;
    // The bottom is the lowest low itself: a range that overflows would
    // otherwise give 0 x inf = NaN there.
    const double bottom = std::isinf(step) ? ll : ll + 0.0 * step;
    const std::array<double, 9> out{ll + 8.0 * step, ll + 7.0 * step, ll + 6.0 * step, ll + 5.0 * step, ll + 4.0 * step,
                                    ll + 3.0 * step, ll + 2.0 * step, ll + 1.0 * step, bottom};
    s.has_output = true;
    return out;
}

}  // namespace qx
