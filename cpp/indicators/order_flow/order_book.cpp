/*
 * Out-of-line steps for the order-book measures: the depth slope fits a line to each side's
 * cumulative size against distance from the mid, and the order-flow imbalance compares each
 * snapshot's best levels with the previous ones and keeps a windowed running sum of the results.
 */
#include "indicators/order_flow/order_book.hpp"

#include "core/period.hpp"

namespace qx {

namespace {
// Least-squares slope of cumulative size against distance from the mid over
// one side's levels; the distance is taken so that it grows with depth on
// both sides.
double side_slope(std::span<const double> px, std::span<const double> sz, double m, bool bids) {
    double sd = 0.0, sd2 = 0.0, sdc = 0.0, sc = 0.0, c = 0.0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        const double d = bids ? m - px[i] : px[i] - m;
        c = c + sz[i];
        sd += d;
        sd2 += d * d;
        sdc += d * c;
        sc += c;
    }
    const double n = static_cast<double>(px.size());
    // den is zero when all distances are equal, as with a single level. Example: distances 1 and 2
    // with sizes 5 and 5 give cumulative 5 and 10, den 1, num 5 and slope 5.
    const double den = n * sd2 - sd * sd;
    const double num = n * sdc - sc * sd;
    return den == 0.0 ? 0.0 : num / den;
}
}  // namespace

double depth_slope_step(BookSeenState& s, const OrderBook& b) {
    s.seen = true;
    const double m = book_midpoint(b.bid_px[0], b.ask_px[0]);
    // Fewer than two levels on either side gives 0.0, though seen is still set and the mid is
    // still read.
    if (b.bids() < 2 || b.asks() < 2) return 0.0;
    const double bid = side_slope(b.bid_px, b.bid_sz, m, true);
    const double ask = side_slope(b.ask_px, b.ask_sz, m, false);
    return book_midpoint(bid, ask);
}

Result<BookImbalanceTopNState> book_imbalance_top_n_state_new(std::uint64_t levels) {
    if (auto e = check_period(levels)) return *e;
    BookImbalanceTopNState s;
    s.levels = levels;
    return s;
}

Result<OrderFlowImbalanceState> order_flow_imbalance_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    OrderFlowImbalanceState s;
    s.period = period;
    s.flows = WindowRing<double>(period);
    return s;
}

void OrderFlowImbalanceState::reset() {
    has_prev = false;
    flows.clear();
    flow_sum = 0.0;
    pushes_since_resum = 0;
}

std::optional<double> order_flow_imbalance_step(OrderFlowImbalanceState& s, const OrderBook& b) {
    const double bp = b.bid_px[0], bs = b.bid_sz[0], ap = b.ask_px[0], as = b.ask_sz[0];
    if (!s.has_prev) {
        s.prev_bid_px = bp;
        s.prev_bid_sz = bs;
        s.prev_ask_px = ap;
        s.prev_ask_sz = as;
        s.has_prev = true;
        return std::nullopt;
    }
    const auto ind = [](bool c) { return c ? 1.0 : 0.0; };
    // A higher bid counts its new size as arriving, a lower bid its old size as leaving, and an
    // unchanged bid the size change; the ask side mirrors this and is subtracted.
    const double bid_flow = ind(bp >= s.prev_bid_px) * bs - ind(bp <= s.prev_bid_px) * s.prev_bid_sz;
    const double ask_flow = ind(ap <= s.prev_ask_px) * as - ind(ap >= s.prev_ask_px) * s.prev_ask_sz;
    const double flow = bid_flow - ask_flow;
    s.prev_bid_px = bp;
    s.prev_bid_sz = bs;
    s.prev_ask_px = ap;
    s.prev_ask_sz = as;
    double old;
    // The oldest flow leaves the sum before push evicts it, and every period pushes the sum is
    // rebuilt from the ring.
    if (s.flows.full()) s.flow_sum -= s.flows.oldest();
    s.flows.push(flow, old);
    s.flow_sum = s.flow_sum + flow;
    if (++s.pushes_since_resum == s.period) {
        double acc = -0.0;
        s.flows.for_each([&](double v) { acc += v; });
        s.flow_sum = acc;
        s.pushes_since_resum = 0;
    }
    // Output starts after period flows, that is after period + 1 snapshots.
    if (!s.flows.full()) return std::nullopt;
    return s.flow_sum;
}

}  // namespace qx
