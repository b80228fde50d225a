#include "indicators/trend/aroon.hpp"

#include <limits>

#include "core/period.hpp"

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

std::optional<std::array<double, 2>> aroon_update(AroonState& s, const Candle& c) {
    s.window.push(HighLow{c.high, c.low});
    if (!s.window.full()) return std::nullopt;
    double hh = -std::numeric_limits<double>::infinity();
    double ll = std::numeric_limits<double>::infinity();
    std::size_t hpos = 0, lpos = 0, i = 0;
    s.window.for_each([&](const HighLow& v) {
        if (v.high >= hh) {
            hh = v.high;
            hpos = i;
        }
        if (v.low <= ll) {
            ll = v.low;
            lpos = i;
        }
        ++i;
    });
    const double n = static_cast<double>(s.period);
    return std::array<double, 2>{(static_cast<double>(hpos) * 100.0) / n, (static_cast<double>(lpos) * 100.0) / n};
}

}  // namespace qx
