// LongLine and ShortLine: the current candle's range against the mean range of
// the five candles before it. A range strictly above (LongLine) or below
// (ShortLine) that mean, with a body of at least half the range, is reported
// with the sign of the body: +1.0 when close > open, else -1.0 (a flat candle
// that passes gives -1.0). The classes keep ranges only, no candles.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/candles/pattern_frame.hpp"

namespace qx {

template <bool Long>
struct LineState {
    static constexpr std::size_t PERIOD = 5;
    std::array<double, PERIOD> ranges{};  // ring of the last ranges; `head` is the oldest once full
    std::uint8_t count = 0;
    std::uint8_t head = 0;
    std::uint64_t period = PERIOD;  // candles whose ranges are averaged; fixed, not settable
    bool ready = false;

    void reset() {
        count = 0;
        head = 0;
        ready = false;
    }
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return period + 1; }
};

using LongLineState = LineState<true>;
using ShortLineState = LineState<false>;

template <bool Long>
inline std::optional<double> line_step(LineState<Long>& s, const Candle& c) {
    constexpr std::size_t P = LineState<Long>::PERIOD;
    const double r = candle_range(c);
    if (s.count < P) [[unlikely]] {
        s.ranges[s.count++] = r;
        return std::nullopt;
    }
    s.ready = true;
    // The five stored ranges added oldest to newest, divided by five: no running
    // sum, and the current candle is not part of its own mean.
    double sum = 0.0;
    for (std::size_t k = 0; k < P; ++k) {
        std::size_t j = s.head + k;
        if (j >= P) j -= P;
        sum += s.ranges[j];
    }
    const double mean = sum / 5.0;
    s.ranges[s.head] = r;
    s.head = static_cast<std::uint8_t>(s.head + 1 == P ? 0 : s.head + 1);
    const bool beyond = Long ? (r > mean) : (r < mean);
    const bool holds = beyond & (body_size(c) >= r * 0.5);
    return code_if(holds, c.close > c.open ? 1.0 : -1.0);
}

inline std::optional<double> long_line_step(LongLineState& s, const Candle& c) { return line_step(s, c); }
inline std::optional<double> short_line_step(ShortLineState& s, const Candle& c) { return line_step(s, c); }

inline Result<LongLineState> long_line_state_new() { return LongLineState{}; }
inline Result<ShortLineState> short_line_state_new() { return ShortLineState{}; }

}  // namespace qx
