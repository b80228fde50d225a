#include "indicators/trend/ichimoku.hpp"

#include <limits>

#include "core/numeric.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<IchimokuState> ichimoku_state_new(std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                         std::uint64_t senkou_b_period, std::uint64_t displacement) {
    if (tenkan_period == 0 || kijun_period == 0 || senkou_b_period == 0 || displacement == 0)
        return CoreError::period_zero();
    if (!(tenkan_period < kijun_period && kijun_period < senkou_b_period))
        return CoreError::invalid_period("Ichimoku periods must satisfy tenkan < kijun < senkou_b");
    IchimokuState s;
    s.highs = WindowRing<double>(senkou_b_period);
    s.lows = WindowRing<double>(senkou_b_period);
    s.lead_a = WindowRing<double>(displacement);
    s.lead_b = WindowRing<double>(displacement);
    s.closes = WindowRing<double>(displacement);
    s.tenkan_period = tenkan_period;
    s.kijun_period = kijun_period;
    s.senkou_b_period = senkou_b_period;
    s.displacement = displacement;
    s.lines = {TailExtremes{tenkan_period}, TailExtremes{kijun_period}, TailExtremes{senkou_b_period}};
    for (TailExtremes& t : s.lines) {
        t.hi = -std::numeric_limits<double>::infinity();
        t.lo = std::numeric_limits<double>::infinity();
    }
    return s;
}

namespace {

constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
constexpr double POS_INF = std::numeric_limits<double>::infinity();

// Scans the newest min(length, held) entries oldest first.
void rescan_high(TailExtremes& t, const WindowRing<double>& highs) {
    const std::size_t m = highs.size();
    const std::size_t p = t.length < m ? t.length : m;
    double hi = NEG_INF;
    for (std::size_t i = m - p; i < m; ++i)
        if (highs[i] > hi) hi = highs[i];
    t.hi = hi;
}
void rescan_low(TailExtremes& t, const WindowRing<double>& lows) {
    const std::size_t m = lows.size();
    const std::size_t p = t.length < m ? t.length : m;
    double lo = POS_INF;
    for (std::size_t i = m - p; i < m; ++i)
        if (lows[i] < lo) lo = lows[i];
    t.lo = lo;
}

// After h and l joined the rings: `before` entries were held, `eh` / `el`
// are the entries the rings dropped (when `evicted`).
void follow(TailExtremes& t, const IchimokuState& s, std::size_t before, bool evicted, double eh, double el,
            double h, double l) {
    const std::size_t p = t.length;
    const bool lost = before >= p;
    double left_h = 0.0, left_l = 0.0;
    if (lost) {
        if (evicted && p == before) {
            left_h = eh;
            left_l = el;
        } else {
            const std::size_t k = s.highs.size() - 1 - p;
            left_h = s.highs[k];
            left_l = s.lows[k];
        }
    }
    if (lost && left_h == t.hi)
        rescan_high(t, s.highs);
    else if (h > t.hi)
        t.hi = h;
    if (lost && left_l == t.lo)
        rescan_low(t, s.lows);
    else if (l < t.lo)
        t.lo = l;
}

}  // namespace

std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c) {
    const std::size_t before = s.highs.size();
    double eh = 0.0, el = 0.0;
    const bool evicted = s.highs.push(c.high, eh);
    s.lows.push(c.low, el);
    for (TailExtremes& t : s.lines) follow(t, s, before, evicted, eh, el, c.high, c.low);
    const std::uint64_t m = s.highs.size();
    std::array<std::optional<double>, 5> out{};
    if (m >= s.tenkan_period) out[0] = safe_midpoint(s.lines[0].hi, s.lines[0].lo);
    if (m >= s.kijun_period) out[1] = safe_midpoint(s.lines[1].hi, s.lines[1].lo);
    const double span_b = m >= s.senkou_b_period ? safe_midpoint(s.lines[2].hi, s.lines[2].lo) : NO_VALUE;
    const double span_a = out[0] && out[1] ? safe_midpoint(*out[0], *out[1]) : NO_VALUE;
    s.lead_a.push(span_a);
    s.lead_b.push(span_b);
    if (s.lead_a.full() && s.lead_a.oldest() == s.lead_a.oldest()) out[2] = s.lead_a.oldest();
    if (s.lead_b.full() && s.lead_b.oldest() == s.lead_b.oldest()) out[3] = s.lead_b.oldest();
    s.closes.push(c.close);
    if (s.closes.full()) out[4] = s.closes.oldest();
    s.started = true;
    return out;
}

Status ichimoku_batch(IchimokuState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Rows<5> out) {
    return routed_candle_batch<Columns::HighLowClose, ichimoku_update>(s,
        ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

}  // namespace qx
