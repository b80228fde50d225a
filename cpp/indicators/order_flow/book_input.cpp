/*
 * Checks bid and ask ladders, given as parallel price and size spans, and wraps them in an
 * OrderBook only if every check passes. The order is fixed: equal lengths, at least one level per
 * side, each level's values, strict price ordering within each side, then an uncrossed top of
 * book. The first failure found is returned.
 */
#include "indicators/order_flow/book_input.hpp"

namespace qx {

namespace {
// Every level's price then size, in level order; the first failure wins.
std::optional<CoreError> check_levels(std::span<const double> px, std::span<const double> sz) {
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Within a level the price is tested before the size, so a bad size at level 0 is reported
        // ahead of a bad price at level 1.
        if (!valid_price(px[i])) return invalid_order_book("level price must be finite and positive");
        if (!valid_size(sz[i])) return invalid_order_book("level size must be finite and non-negative");
    }
    return std::nullopt;
}
}  // namespace

Outcome<OrderBook> build_order_book(std::span<const double> bid_px, std::span<const double> bid_sz,
                                    std::span<const double> ask_px, std::span<const double> ask_sz) {
    // Lengths are compared first because check_levels indexes sz with the indices of px.
    if (bid_px.size() != bid_sz.size() || ask_px.size() != ask_sz.size()) return StaticError{BOOK_LENGTH_MESSAGE};
    if (bid_px.empty() || ask_px.empty())
        return invalid_order_book("order book must have at least one bid and one ask");
    if (auto e = check_levels(bid_px, bid_sz)) return *e;
    if (auto e = check_levels(ask_px, ask_sz)) return *e;
    for (std::size_t i = 1; i < bid_px.size(); ++i)
        if (!(bid_px[i] < bid_px[i - 1])) return invalid_order_book("bids must be strictly descending in price");
    for (std::size_t i = 1; i < ask_px.size(); ++i)
        if (!(ask_px[i - 1] < ask_px[i])) return invalid_order_book("asks must be strictly ascending in price");
    // Only the best levels are compared, because the ordering checks already place every other bid
    // below and every other ask above them; bid 100 against ask 100 is rejected.
    if (!(bid_px[0] < ask_px[0])) return invalid_order_book("order book must be uncrossed (best_bid < best_ask)");
    return OrderBook{bid_px, bid_sz, ask_px, ask_sz};
}

}  // namespace qx
