// Python classes of the order-book measures: update takes one snapshot as
// its four ladders, batch a sequence of (bid_px, bid_sz, ask_px, ask_sz) tuples.
#include "bindings/python/frame.hpp"
#include "indicators/order_flow/order_book.hpp"

namespace qx::py {

namespace {
// All seven book classes share these texts. update takes the four ladders of one snapshot, and
// batch takes a single sequence of snapshots, so it needs no length message.
constexpr const char* BOOK_UPDATE = "update($self, bid_px, bid_sz, ask_px, ask_sz)";
constexpr const char* BOOK_BATCH = "batch($self, snapshots)";
}  // namespace

// This builds a class over BookSeenState with no constructor argument. Only the step function
// plugged into book_update and book_batch differs between classes. #NAME gives the Python name,
// and #NAME "()" joins into the constructor text, for example "Microprice()".
#define QX_BOOK_CLASS(NAME, STEP)                                                  \
    QX_CLASS(NAME) {                                                               \
        return ClassDef<#NAME, BookSeenState>(#NAME "()")                          \
            .constructor<&book_seen_state_new>()                                   \
            .update<&book_update<&STEP, BookSeenState>>(BOOK_UPDATE)               \
            .batch<&book_batch<&STEP, BookSeenState>>(BOOK_BATCH)                  \
            .repr_params<>()                                                       \
            .build();                                                              \
    }

// These five classes differ only in their step. A book measure that needs a parameter cannot use
// this macro.
QX_BOOK_CLASS(OrderBookImbalanceTop1, book_imbalance_top1_step)
QX_BOOK_CLASS(OrderBookImbalanceFull, book_imbalance_full_step)
QX_BOOK_CLASS(Microprice, microprice_step)
QX_BOOK_CLASS(QuotedSpread, quoted_spread_step)
QX_BOOK_CLASS(DepthSlope, depth_slope_step)

#undef QX_BOOK_CLASS

QX_CLASS(OrderBookImbalanceTopN) {
    using S = BookImbalanceTopNState;
    // TopN has a levels parameter, so it is written out with its own state, while reusing the
    // generic book_update and book_batch.
    return ClassDef<"OrderBookImbalanceTopN", S>("OrderBookImbalanceTopN(levels)")
        .constructor<&book_imbalance_top_n_state_new>()
        .update<&book_update<&book_imbalance_top_n_step, S>>(BOOK_UPDATE)
        .batch<&book_batch<&book_imbalance_top_n_step, S>>(BOOK_BATCH)
        .repr_params<&S::levels>()
        .build();
}

QX_CLASS(OrderFlowImbalance) {
    using S = OrderFlowImbalanceState;
    // OrderFlowImbalance takes a period, kept on its state and printed by repr. Otherwise it
    // follows the same book wrappers.
    return ClassDef<"OrderFlowImbalance", S>("OrderFlowImbalance(period)")
        .constructor<&order_flow_imbalance_state_new>()
        .update<&book_update<&order_flow_imbalance_step, S>>(BOOK_UPDATE)
        .batch<&book_batch<&order_flow_imbalance_step, S>>(BOOK_BATCH)
        .repr_params<&S::period>()
        .build();
}

}  // namespace qx::py
