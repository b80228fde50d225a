#include "indicators/trend/ichimoku.hpp"

#include <limits>

#include "core/numeric.hpp"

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
    return s;
}

namespace {

// The midpoint of the highest of the newest p highs and the lowest of the
// newest p lows, each scanned oldest first from -inf / +inf, NaN passed over.
double line_over(const IchimokuState& s, std::size_t p) {
    const std::size_t m = s.highs.size();
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    for (std::size_t i = m - p; i < m; ++i) {
        const double h = s.highs[i], l = s.lows[i];
        if (h > hi) hi = h;
        if (l < lo) lo = l;
    }
    return safe_midpoint(hi, lo);
}

}  // namespace

std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c) {
    s.highs.push(c.high);
    s.lows.push(c.low);
    const std::uint64_t m = s.highs.size();
    std::array<std::optional<double>, 5> out{};
    if (m >= s.tenkan_period) out[0] = line_over(s, s.tenkan_period);
    if (m >= s.kijun_period) out[1] = line_over(s, s.kijun_period);
    const double span_b = m >= s.senkou_b_period ? line_over(s, s.senkou_b_period) : NO_VALUE;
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

}  // namespace qx
