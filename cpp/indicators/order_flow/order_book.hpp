// Order-book measures: size imbalances, the quoted spread, the microprice,
// the depth slope (memoryless but for a seen flag), and the order-flow
// imbalance of consecutive best levels summed over a window.
#pragma once
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/order_flow/book_input.hpp"

namespace qx {

// The classes that look at one snapshot at a time.
struct BookSeenState {
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

inline Result<BookSeenState> book_seen_state_new() { return BookSeenState{}; }

// (B - A) / (B + A), or 0.0 when the total is not positive.
inline double size_imbalance(double b, double a) {
    const double s = b + a;
    return s <= 0.0 ? 0.0 : (b - a) / s;
}

inline double book_imbalance_top1_step(BookSeenState& s, const OrderBook& b) {
    s.seen = true;
    return size_imbalance(b.bid_sz[0], b.ask_sz[0]);
}

inline double book_imbalance_full_step(BookSeenState& s, const OrderBook& b) {
    s.seen = true;
    double bid = 0.0, ask = 0.0;
    for (double v : b.bid_sz) bid += v;
    for (double v : b.ask_sz) ask += v;
    return size_imbalance(bid, ask);
}

inline double quoted_spread_step(BookSeenState& s, const OrderBook& b) {
    s.seen = true;
    const double m = book_midpoint(b.bid_px[0], b.ask_px[0]);
    return ((b.ask_px[0] - b.bid_px[0]) / m) * 10000.0;
}

// Each best price weighted by the size on the other side.
inline double microprice_step(BookSeenState& s, const OrderBook& b) {
    s.seen = true;
    const double bs = b.bid_sz[0], as = b.ask_sz[0];
    const double total = bs + as;
    if (total <= 0.0) return book_midpoint(b.bid_px[0], b.ask_px[0]);
    return (bs * b.ask_px[0] + b.bid_px[0] * as) / total;
}

double depth_slope_step(BookSeenState& s, const OrderBook& b);

struct BookImbalanceTopNState {
    std::uint64_t levels = 0;
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

Result<BookImbalanceTopNState> book_imbalance_top_n_state_new(std::uint64_t levels);

inline double book_imbalance_top_n_step(BookImbalanceTopNState& s, const OrderBook& b) {
    s.seen = true;
    const std::size_t nb = s.levels < b.bids() ? static_cast<std::size_t>(s.levels) : b.bids();
    const std::size_t na = s.levels < b.asks() ? static_cast<std::size_t>(s.levels) : b.asks();
    double bid = 0.0, ask = 0.0;
    for (std::size_t i = 0; i < nb; ++i) bid += b.bid_sz[i];
    for (std::size_t i = 0; i < na; ++i) ask += b.ask_sz[i];
    return size_imbalance(bid, ask);
}

// Best-level order flow between consecutive snapshots, summed over `period` of them.
struct OrderFlowImbalanceState {
    bool has_prev = false;
    double prev_bid_px = 0.0, prev_bid_sz = 0.0;
    double prev_ask_px = 0.0, prev_ask_sz = 0.0;
    WindowRing<double> flows;
    std::uint64_t period = 0;
    double flow_sum = 0.0;
    std::uint64_t pushes_since_resum = 0;

    // The first snapshot only primes the previous levels.
    bool is_ready() const { return flows.size() == period; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset();  // the previous levels stay but are not read before the next priming snapshot
};

Result<OrderFlowImbalanceState> order_flow_imbalance_state_new(std::uint64_t period);
std::optional<double> order_flow_imbalance_step(OrderFlowImbalanceState& s, const OrderBook& b);

}  // namespace qx
