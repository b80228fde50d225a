// ModifiedMaStop: a stop-and-reverse line on the smoothed (Wilder) average of
// the close. Up: the highest average since the reversal; down: the lowest. A
// close beyond the stop reverses and restarts the stop at the average.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/equal_run.hpp"
#include "indicators/base/smma.hpp"
#include "indicators/trend/stop_rules.hpp"

namespace qx {

struct ModifiedMaStopState {
    SmmaState smma;
    std::optional<std::array<double, 2>> last;  // (value, direction) last given
    std::uint64_t period = 0;
    double direction = 0.0;  // 0.0 before the first value
    double stop = 0.0;
    // The run of equal closes and the count of closes: while the run holds
    // every close, the series is flat and its average is the close itself.
    EqualRun closes;
    std::uint64_t seen = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        smma.reset();
        last.reset();
        direction = 0.0;
        stop = 0.0;
        closes.clear();
        seen = 0;
    }
};

Result<ModifiedMaStopState> modified_ma_stop_state_new(std::uint64_t period);

// Only the close is read. A close on the stop does not reverse; the first
// value and every reversal bar give the average itself. A series flat from its
// first close has that close as its average: the seed (n copies summed and
// divided) and the smoothing may miss it by an ulp, and the close would then
// lie beyond the stop and reverse it on a flat series.
inline std::optional<std::array<double, 2>> modified_ma_stop_update(ModifiedMaStopState& s, const Candle& k) {
    const double c = k.close;
    const std::optional<double> avg = smma_update(s.smma, c);
    s.closes.push(c);
    s.seen += 1;
    if (!avg) return std::nullopt;
    const double m = s.closes.length == s.seen ? c : *avg;
    if (s.direction == 0.0) {
        s.direction = c < m ? -1.0 : 1.0;
        s.stop = m;
    } else {
        ratchet_or_reverse(s.stop, s.direction, c, m, m);
    }
    const std::array<double, 2> out{s.stop, s.direction};
    s.last = out;
    return out;
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status modified_ma_stop_batch(ModifiedMaStopState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<2> out);

}  // namespace qx
