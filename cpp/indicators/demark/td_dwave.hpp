// TD D-wave: confirmed swing highs and lows (strict extremes of a window of
// `strength` bars on each side) number the waves 1 to 8, a new wave on each
// change of swing direction.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct TdHighLow {
    double high;
    double low;
};

enum class TdPivot : std::uint8_t { None, High, Low };

struct TdDWaveState {
    std::optional<double> last;
    WindowRing<TdHighLow> window;  // the last 2 * strength + 1 bars, oldest first
    std::uint64_t strength = 0;
    std::uint64_t counter = 0;  // 0 fresh, then 1 to 8
    TdPivot last_pivot = TdPivot::None;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 2 * strength + 1; }
    void reset() {
        last.reset();
        window.clear();
        counter = 0;
        last_pivot = TdPivot::None;
    }
};

Result<TdDWaveState> td_dwave_state_new(std::uint64_t strength);

// Whether the centre of a full window is a strict pivot high and a strict pivot low.
void td_dwave_centre(const TdDWaveState& s, bool& is_high, bool& is_low);

[[gnu::always_inline]] inline std::optional<double> td_dwave_step(TdDWaveState& s, const Candle& c) {
    s.window.push(TdHighLow{c.high, c.low});
    if (!s.window.full()) return s.last;
    bool is_high, is_low;
    td_dwave_centre(s, is_high, is_low);
    // An outside bar that is both changes nothing; a repeat of the last kind neither.
    const TdPivot kind = is_high == is_low ? TdPivot::None : (is_high ? TdPivot::High : TdPivot::Low);
    if (kind != TdPivot::None && kind != s.last_pivot) {
        s.counter = s.counter % 8 + 1;
        s.last_pivot = kind;
        s.last = static_cast<double>(s.counter);
    }
    return s.last;
}

}  // namespace qx
