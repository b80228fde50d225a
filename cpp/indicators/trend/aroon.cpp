#include "indicators/trend/aroon.hpp"

#include <limits>

#include "core/period.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<AroonState> aroon_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AroonState s;
    s.window = WindowRing<HighLow>(period + 1);
    s.period = period;
    return s;
}

Result<AroonOscillatorState> aroon_oscillator_state_new(std::uint64_t period) {
    Result<AroonState> a = aroon_state_new(period);
    if (!a.ok()) return a.error();
    AroonOscillatorState s;
    s.aroon = std::move(a).value();
    return s;
}

namespace {

// One scan from the oldest candle: a high at least the highest so far (from
// -inf) and a low at most the lowest so far (from +inf) take the place, so
// ties go to the newest candle.
void rescan(AroonState& s) {
    double hh = -std::numeric_limits<double>::infinity();
    double ll = std::numeric_limits<double>::infinity();
    std::uint64_t at = s.seen - s.window.size(), hpos = at, lpos = at;
    s.window.for_each([&](const HighLow& v) {
        if (v.high >= hh) {
            hh = v.high;
            hpos = at;
        }
        if (v.low <= ll) {
            ll = v.low;
            lpos = at;
        }
        ++at;
    });
    s.highest = hh;
    s.lowest = ll;
    s.highest_at = hpos;
    s.lowest_at = lpos;
}

}  // namespace

std::optional<std::array<double, 2>> aroon_update(AroonState& s, const Candle& c) {
    s.window.push(HighLow{c.high, c.low});
    const std::uint64_t newest = s.seen++;
    const std::uint64_t first = s.seen - s.window.size();
    if (newest == 0 || s.highest_at < first || s.lowest_at < first) {
        rescan(s);
    } else {
        if (c.high >= s.highest) {
            s.highest = c.high;
            s.highest_at = newest;
        }
        if (c.low <= s.lowest) {
            s.lowest = c.low;
            s.lowest_at = newest;
        }
    }
    if (!s.window.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    return std::array<double, 2>{(static_cast<double>(s.highest_at - first) * 100.0) / n,
                                 (static_cast<double>(s.lowest_at - first) * 100.0) / n};
}

Status aroon_batch(AroonState& s, std::span<const double> high, std::span<const double> low, Rows<2> out) {
    return routed_candle_batch<Columns::HighLow, aroon_update>(s, ColumnSpans<Columns::HighLow>{high, low}, out);
}

Status aroon_oscillator_batch(AroonOscillatorState& s, std::span<const double> high,
                              std::span<const double> low, std::span<double> out) {
    return routed_candle_batch<Columns::HighLow, aroon_oscillator_update>(s,
        ColumnSpans<Columns::HighLow>{high, low}, out);
}

}  // namespace qx
