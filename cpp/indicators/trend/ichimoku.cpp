/*
 * Each Ichimoku update pushes the candle into mirrored high and low windows of senkou_b_period
 * values. It keeps the extremes of the three line windows by comparing or rescanning, and gives
 * tenkan, kijun and span B as midpoints once enough candles are held. The spans are delayed
 * through rings of displacement values and the close through a third ring, so the constructor
 * sizes every window before any update. The batch routes high, low, close columns into the same
 * update.
 */
#include "indicators/trend/ichimoku.hpp"

#include <new>

#include "core/numeric.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

MirrorWindow::MirrorWindow(std::size_t capacity) : cap(capacity) {
    if (capacity == 0) return;
    // Each value is stored twice. The product is checked, and a size past SIZE_MAX /
    // sizeof(double) is reported as bad_alloc instead of wrapping.
    const std::uint64_t n = checked_mul(capacity, 2);
    if (n > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    buf.reset(new double[static_cast<std::size_t>(n)]);
}

Result<IchimokuState> ichimoku_state_new(std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                         std::uint64_t senkou_b_period, std::uint64_t displacement) {
    if (tenkan_period == 0 || kijun_period == 0 || senkou_b_period == 0 || displacement == 0)
        return CoreError::period_zero();
    if (!(tenkan_period < kijun_period && kijun_period < senkou_b_period))
        return CoreError::invalid_period("Ichimoku periods must satisfy tenkan < kijun < senkou_b");
    // Lengths that do not fit in size_t cannot be reserved, so they are reported as bad_alloc,
    // like a failed allocation.
    if (senkou_b_period > SIZE_MAX || displacement > SIZE_MAX) throw std::bad_alloc();
    IchimokuState s;
    s.highs = MirrorWindow(static_cast<std::size_t>(senkou_b_period));
    s.lows = MirrorWindow(static_cast<std::size_t>(senkou_b_period));
    s.lead_a = WindowRing<double>(displacement);
    s.lead_b = WindowRing<double>(displacement);
    s.closes = WindowRing<double>(displacement);
    s.tenkan_period = tenkan_period;
    s.kijun_period = kijun_period;
    s.senkou_b_period = senkou_b_period;
    s.displacement = displacement;
    s.lines = {TailExtremes{tenkan_period}, TailExtremes{kijun_period}, TailExtremes{senkou_b_period}};
    return s;
}

namespace {

// The extreme of v[0 .. m) that one scan from v[0] with a strict compare
// finds. Folded in four running lanes so that the compares do not wait on one
// another; the lanes can differ from the one scan only in which of two equal
// zeros comes out, so a zero result is taken again by the one scan.
template <bool Max>
double scan_extreme(const double* v, std::size_t m) {
    constexpr double START = Max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    const auto beats = [](double x, double cur) { return Max ? x > cur : x < cur; };
    double e[4] = {START, START, START, START};
    std::size_t i = 0;
    // Lane k sees indices i + k, so after the loop each lane holds the extreme of one residue
    // class. The leftovers then fall to lane 0.
    for (; i + 4 <= m; i += 4)
        for (std::size_t k = 0; k < 4; ++k) e[k] = beats(v[i + k], e[k]) ? v[i + k] : e[k];
    for (; i < m; ++i) e[0] = beats(v[i], e[0]) ? v[i] : e[0];
    for (std::size_t k = 1; k < 4; ++k) e[0] = beats(e[k], e[0]) ? e[k] : e[0];
    if (e[0] != 0.0) return e[0];
    double one = START;
    for (std::size_t j = 0; j < m; ++j) one = beats(v[j], one) ? v[j] : one;
    return one;
}

// The newest min(length, held) values of a window.
template <bool Max>
double scan_window(const MirrorWindow& w, std::size_t length) {
    // Before the window holds `length` values, the line covers only what is there.
    const std::size_t m = length < w.count ? length : w.count;
    return scan_extreme<Max>(w.tail(m), m);
}

}  // namespace

std::array<std::optional<double>, 5> ichimoku_update(IchimokuState& s, const Candle& c) {
    // What leaves each line's window, read before the new candle overwrites
    // the slot of the oldest.
    std::array<double, 3> left_h{}, left_l{};
    std::array<bool, 3> lost{};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t p = s.lines[k].length;
        // When the window already holds p values, the push drops the value p pushes back, which is
        // the oldest in this line's window.
        lost[k] = s.highs.count >= p;
        if (lost[k]) {
            left_h[k] = s.highs.ago(p);
            left_l[k] = s.lows.ago(p);
        }
    }
    s.highs.push(c.high);
    s.lows.push(c.low);
    for (std::size_t k = 0; k < 3; ++k) {
        TailExtremes& t = s.lines[k];
        // Rescans happen only when the leaving value is the extreme held. Example: length 3, highs
        // 5, 7, 6 with hi 7. Pushing 4 drops 5 and keeps 7; pushing 3 then drops 7, and the rescan
        // of 6, 4, 3 gives 6.
        if (lost[k] && left_h[k] == t.hi)
            t.hi = scan_window<true>(s.highs, t.length);
        else if (c.high > t.hi)
            t.hi = c.high;
        if (lost[k] && left_l[k] == t.lo)
            t.lo = scan_window<false>(s.lows, t.length);
        else if (c.low < t.lo)
            t.lo = c.low;
    }
    const std::uint64_t m = s.highs.count;
    std::array<std::optional<double>, 5> out{};
    if (m >= s.tenkan_period) out[0] = safe_midpoint(s.lines[0].hi, s.lines[0].lo);
    if (m >= s.kijun_period) out[1] = safe_midpoint(s.lines[1].hi, s.lines[1].lo);
    // Spans are pushed on every candle, as NO_VALUE when they cannot be computed, so the delay
    // rings stay in step with the candle count.
    const double span_b = m >= s.senkou_b_period ? safe_midpoint(s.lines[2].hi, s.lines[2].lo) : NO_VALUE;
    const double span_a = out[0] && out[1] ? safe_midpoint(*out[0], *out[1]) : NO_VALUE;
    s.lead_a.push(span_a);
    s.lead_b.push(span_b);
    // The self-comparison is false only for NaN, so a span that could not be computed when pushed
    // stays absent when it reaches the front.
    if (s.lead_a.full() && s.lead_a.oldest() == s.lead_a.oldest()) out[2] = s.lead_a.oldest();
    if (s.lead_b.full() && s.lead_b.oldest() == s.lead_b.oldest()) out[3] = s.lead_b.oldest();
    s.closes.push(c.close);
    if (s.closes.full()) out[4] = s.closes.oldest();
    s.started = true;
    return out;
}

Status ichimoku_batch(IchimokuState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Rows<5> out) {
    return routed_candle_batch<Columns::HighLowClose, ichimoku_update>(
        s, ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

}  // namespace qx
