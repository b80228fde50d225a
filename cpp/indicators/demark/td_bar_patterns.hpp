// TD bar patterns: the newest candle against the one (TDClop, TDClopwin,
// TDCamouflage, TDPropulsion, TDOpen) or two (TDTrap, TDDifferential) before
// it; +1.0 when a rule's condition holds, -1.0 when its opposite does, else 0.0.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// prev is the previous candle and last the latest signal. The first candle only sets prev.
struct TwoBarState {
    std::optional<Candle> prev;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        prev.reset();
        last.reset();
    }
};

// prev and prev2 shift on each candle, so the third candle gives the first signal.
struct ThreeBarState {
    std::optional<Candle> prev;
    std::optional<Candle> prev2;  // the candle before prev
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 3; }
    void reset() {
        prev.reset();
        prev2.reset();
        last.reset();
    }
};

inline Result<TwoBarState> two_bar_state_new() { return TwoBarState{}; }
inline Result<ThreeBarState> three_bar_state_new() { return ThreeBarState{}; }

// When both conditions hold, up wins and the result is +1.0.
inline double td_signal(bool up, bool down) { return up ? 1.0 : (down ? -1.0 : 0.0); }

// Rules: (new candle c, previous p[, the one before, p2]).
inline double td_clop_rule(const Candle& c, const Candle& p) {
    // The open sits below both ends of the previous bar and the close above both, or the reverse.
    // With a previous open of 10 and close of 12, a new open of 9 and close of 13 gives +1.
    return td_signal(c.open < p.open && c.open < p.close && c.close > p.open && c.close > p.close,
                     c.open > p.open && c.open > p.close && c.close < p.open && c.close < p.close);
}
inline double td_clopwin_rule(const Candle& c, const Candle& p) {
    // lo and hi are the previous body's ends; for a previous open equal to its close, both equal
    // that price.
    const double lo = p.open < p.close ? p.open : p.close;
    const double hi = p.open < p.close ? p.close : p.open;
    // The bounds are inclusive, and an inside bar with close equal to open counts as up.
    const bool inside = lo <= c.open && c.open <= hi && lo <= c.close && c.close <= hi;
    return td_signal(inside && c.close >= c.open, inside && c.close < c.open);
}
inline double td_camouflage_rule(const Candle& c, const Candle& p) {
    return td_signal(c.close < p.close && c.close > c.open && c.low < p.low,
                     c.close > p.close && c.close < c.open && c.high > p.high);
}
inline double td_propulsion_rule(const Candle& c, const Candle& p) {
    // The open tests against the previous close are inclusive; the close must break the previous
    // high or low strictly.
    return td_signal(c.open >= p.close && c.close > p.high, c.open <= p.close && c.close < p.low);
}
inline double td_open_rule(const Candle& c, const Candle& p) {
    // Up when the bar opens below the previous low and trades back above it; down is the mirror at
    // the previous high.
    return td_signal(c.open < p.low && c.high > p.low, c.open > p.high && c.low < p.high);
}
inline double td_trap_rule(const Candle& c, const Candle& p, const Candle& p2) {
    // The previous bar must lie strictly inside the one before it.
    const bool inside = p.high < p2.high && p.low > p2.low;
    return td_signal(inside && c.close > p.high, inside && c.close < p.low);
}
inline double td_differential_rule(const Candle& c, const Candle& p, const Candle& p2) {
    // bp is the close minus the lower of the low and the previous close; sp is the higher of the
    // high and the previous close minus the close. bp1 and sp1 are the same for the previous bar
    // against p2.
    const double bp = c.close - (c.low < p.close ? c.low : p.close);
    const double sp = (c.high > p.close ? c.high : p.close) - c.close;
    const double bp1 = p.close - (p.low < p2.close ? p.low : p2.close);
    const double sp1 = (p.high > p2.close ? p.high : p2.close) - p.close;
    // Up needs three strictly falling closes with bp rising and sp falling; down mirrors it.
    return td_signal(p2.close > p.close && p.close > c.close && bp > bp1 && sp < sp1,
                     p2.close < p.close && p.close < c.close && bp < bp1 && sp > sp1);
}

template <double (*Rule)(const Candle&, const Candle&)>
[[gnu::always_inline]] inline std::optional<double> td_two_bar_step(TwoBarState& s, const Candle& c) {
    // On the first candle out stays empty and last is left as it was, so is_ready stays false.
    std::optional<double> out;
    if (s.prev) {
        out = Rule(c, *s.prev);
        s.last = out;
    }
    // prev is replaced only after the rule has read the old one.
    s.prev = c;
    return out;
}

template <double (*Rule)(const Candle&, const Candle&, const Candle&)>
[[gnu::always_inline]] inline std::optional<double> td_three_bar_step(ThreeBarState& s, const Candle& c) {
    std::optional<double> out;
    if (s.prev && s.prev2) {
        out = Rule(c, *s.prev, *s.prev2);
        s.last = out;
    }
    // prev2 must take the old prev before prev takes c; the other order would put c in both.
    s.prev2 = s.prev;
    s.prev = c;
    return out;
}

// Each step binds one rule to the shared two- or three-bar step.
[[gnu::always_inline]] inline std::optional<double> td_clop_step(TwoBarState& s, const Candle& c) { return td_two_bar_step<td_clop_rule>(s, c); }
[[gnu::always_inline]] inline std::optional<double> td_clopwin_step(TwoBarState& s, const Candle& c) {
    return td_two_bar_step<td_clopwin_rule>(s, c);
}
[[gnu::always_inline]] inline std::optional<double> td_camouflage_step(TwoBarState& s, const Candle& c) {
    return td_two_bar_step<td_camouflage_rule>(s, c);
}
[[gnu::always_inline]] inline std::optional<double> td_propulsion_step(TwoBarState& s, const Candle& c) {
    return td_two_bar_step<td_propulsion_rule>(s, c);
}
[[gnu::always_inline]] inline std::optional<double> td_open_step(TwoBarState& s, const Candle& c) { return td_two_bar_step<td_open_rule>(s, c); }
[[gnu::always_inline]] inline std::optional<double> td_trap_step(ThreeBarState& s, const Candle& c) {
    return td_three_bar_step<td_trap_rule>(s, c);
}
[[gnu::always_inline]] inline std::optional<double> td_differential_step(ThreeBarState& s, const Candle& c) {
    return td_three_bar_step<td_differential_rule>(s, c);
}

}  // namespace qx
