/*
 * Builds the HiLo activator and Donchian stop states and steps each one candle at a time; the
 * batch functions route their columns through routed_candle_batch into those same updates. The
 * activator keeps running sums over two equal-length rings and compares each close with the
 * averages saved from the previous full window.
 */
#include "indicators/trend/hilo_stops.hpp"

#include <limits>

#include "core/period.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<HiLoActivatorState> hilo_activator_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    HiLoActivatorState s;
    s.highs = WindowRing<double>(period);
    s.lows = WindowRing<double>(period);
    s.period = period;
    return s;
}

Result<DonchianStopState> donchian_stop_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DonchianStopState s;
    s.range = HighLowWindow(period);
    s.period = period;
    return s;
}

namespace {

// Starting from -0.0 makes the first addition return its value exactly, zero sign included, so a
// window of negative zeros sums to -0.0.
double resum(const WindowRing<double>& w) {
    double total = -0.0;
    w.for_each([&](double v) { total = total + v; });
    return total;
}

}  // namespace

std::optional<double> hilo_activator_update(HiLoActivatorState& s, const Candle& c) {
    double oh, ol;
    // The rings have equal length and are pushed together, so lows evicts exactly when highs does
    // and ol is read only then.
    if (s.highs.push(c.high, oh)) {
        s.lows.push(c.low, ol);
        s.high_sum = s.high_sum - oh;
        s.low_sum = s.low_sum - ol;
    } else {
        s.lows.push(c.low);
    }
    s.high_sum = s.high_sum + c.high;
    s.low_sum = s.low_sum + c.low;
    s.since_resum += 1;
    // Re-summing from the rings every period candles stops the rounding of the add-and-subtract
    // updates from building up.
    if (s.since_resum == s.period) {
        s.high_sum = resum(s.highs);
        s.low_sum = resum(s.lows);
        s.since_resum = 0;
    }
    if (!s.highs.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double avg_high = s.high_sum / n;
    const double avg_low = s.low_sum / n;
    // The first full window only stores its averages, so with period 3 the first stop comes on
    // candle 4.
    if (!s.has_prev) {
        s.has_prev = true;
        s.prev_high = avg_high;
        s.prev_low = avg_low;
        return std::nullopt;
    }
    const double ph = s.prev_high, pl = s.prev_low;
    double stop;
    // Example: previous averages 10 (highs) and 8 (lows). A close of 11 turns long with stop 8; a
    // later close of 9 keeps the side long, and the stop stays on the previous low average.
    if (c.close > ph) {
        s.is_long = true;
        stop = pl;
    } else if (c.close < pl) {
        s.is_long = false;
        stop = ph;
    } else {
        stop = s.is_long ? pl : ph;
    }
    s.has_output = true;
    s.prev_high = avg_high;
    s.prev_low = avg_low;
    return stop;
}

std::optional<std::array<double, 2>> donchian_stop_update(DonchianStopState& s, const Candle& c) {
    s.range.push(c.high, c.low);
    if (!s.range.full()) return std::nullopt;
    return std::array<double, 2>{s.range.lowest.v, s.range.highest.v};
}

Status hilo_activator_batch(HiLoActivatorState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, std::span<double> out) {
    return routed_candle_batch<Columns::HighLowClose, hilo_activator_update>(s,
        ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

Status donchian_stop_batch(DonchianStopState& s, std::span<const double> high, std::span<const double> low,
                           Rows<2> out) {
    return routed_candle_batch<Columns::HighLow, donchian_stop_update>(s, ColumnSpans<Columns::HighLow>{high,
        low}, out);
}

}  // namespace qx
