/*
 * Builds and steps the TTM squeeze state. The constructor validates the parameters, creates ATR,
 * Bollinger and SMA sub-states over one shared period, reserves the three candle rings, and
 * precomputes the regression constants. Each update first writes the candle into the rings and
 * advances every sub-window. Once all three sub-states return values, it compares the bands with
 * the Keltner channel and fits a least-squares line to the ring's closes, each taken minus a
 * reference level.
 */
#include "indicators/volatility/ttm_squeeze.hpp"

#include <limits>
#include <utility>

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<TtmSqueezeState> ttm_squeeze_state_new(std::uint64_t period, double bb_mult, double kc_mult) {
    // Below 2 the regression denominator is zero: with n = 1, nm1n = 0, so sum_x = 0 and the
    // denominator is 0.
    if (period < 2) return CoreError::invalid_period("TTM squeeze needs period >= 2 for the momentum regression");
    if (period > MAX_PERIOD) return max_period_error();
    if (auto e = check_multiplier(bb_mult)) return *e;
    if (auto e = check_multiplier(kc_mult)) return *e;
    auto atr = atr_state_new(period);
    if (!atr) return atr.error();
    auto bands = bollinger_state_new(period, bb_mult);
    if (!bands) return bands.error();
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    TtmSqueezeState s;
    s.atr_state = std::move(atr).value();
    const auto cap = static_cast<std::size_t>(period);
    s.highs.reserve(cap);
    s.lows.reserve(cap);
    s.closes.reserve(cap);
    s.bands = std::move(bands).value();
    s.sma = std::move(sma).value();
    s.period = period;
    s.kc_mult = kc_mult;
    const double n = static_cast<double>(period);
    const double nm1n = (n + -1.0) * n;
    s.sum_x = 0.5 * nm1n;
    // n * sum(x^2) - sum(x)^2, using sum(x^2) = (2n-1)(n-1)n/6. For n = 3: sum_x = 3 and
    // denominator = 5 * 3 - 9 = 6.
    s.denominator = ((((n + n) + -1.0) * nm1n) / 6.0) * n - s.sum_x * s.sum_x;
    return s;
}

std::optional<std::array<double, 2>> ttm_squeeze_update(TtmSqueezeState& s, double high, double low, double close) {
    const std::size_t n = s.period;
    if (s.highs.size() == n) {
        const std::size_t slot = s.ring_head;
        s.highs[slot] = high;
        s.lows[slot] = low;
        s.closes[slot] = close;
        // The head moves to the next-oldest slot, wrapping from n-1 back to 0.
        s.ring_head = (slot + 1 == n) ? 0 : slot + 1;
    } else {  // within the reserved room
        s.highs.push_back(high);
        s.lows.push_back(low);
        s.closes.push_back(close);
    }
    // Every window advances on every candle, before any early return.
    const auto bb = bollinger_update(s.bands, close);
    const auto sma = sma_update(s.sma, close);
    const auto atr = atr_update(s.atr_state, high, low, close);
    s.closes_run.push(close);
    if (!atr || !bb || !sma) return std::nullopt;
    const double m = s.closes_run.covers(n) ? close : *sma;
    const double c = *atr * s.kc_mult;
    // 1 when bb[2] is at or above m - c and bb[0] is at or below m + c, so both band values lie
    // inside the channel, edges included.
    const double squeeze = (m - c <= (*bb)[2] && (*bb)[0] <= c + m) ? 1.0 : 0.0;
    // Oldest first: [head, len) then [0, head); head is 0 until the rings are full.
    const std::size_t head = s.ring_head;
    const std::size_t len = s.highs.size();
    double hh = -std::numeric_limits<double>::infinity();
    double ll = std::numeric_limits<double>::infinity();
    auto extremes = [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            if (s.highs[i] > hh) hh = s.highs[i];  // NaN never compares greater
            if (s.lows[i] < ll) ll = s.lows[i];
        }
    };
    extremes(head, len);
    extremes(0, head);
    // The reference level is the midpoint of the channel middle and the midpoint of the window's
    // highest high and lowest low.
    const double j = safe_midpoint(m, safe_midpoint(hh, ll));
    double sy = 0.0;
    double sxy = 0.0;
    double k = 0.0;
    auto add = [&](double v) {
        const double y = v - j;
        sy = sy + y;
        sxy = sxy + k * y;
        k = k + 1.0;
    };
    // Abscissa k runs from 0 at the oldest close to len-1 at the newest.
    for (std::size_t i = head; i < len; ++i) add(s.closes[i]);
    for (std::size_t i = 0; i < head; ++i) add(s.closes[i]);
    const double nd = static_cast<double>(n);
    const double slope = (sxy * nd - sy * s.sum_x) / s.denominator;
    const double intercept = (sy - s.sum_x * slope) / nd;
    // The fitted line at x = n-1, the newest candle. For closes minus j of 1, 2, 3: sy = 6, sxy =
    // 8, slope = 1, intercept = 1, momentum = 3.
    const double momentum = (nd + -1.0) * slope + intercept;
    return std::array<double, 2>{squeeze, momentum};
}

}  // namespace qx
