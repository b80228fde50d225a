// The two inputs of the order-flow measures: an order-book snapshot and a
// trade. Neither is stored: each is checked for one step and dropped after it.
#pragma once
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/book_snapshot.hpp"
#include "core/core_error.hpp"

namespace qx {

// A checked snapshot, read in place from its four ladders (best level first):
// the levels are the pairs (bid_px[i], bid_sz[i]) and (ask_px[i], ask_sz[i]).
struct OrderBook {
    std::span<const double> bid_px, bid_sz, ask_px, ask_sz;
    std::size_t bids() const { return bid_px.size(); }
    std::size_t asks() const { return ask_px.size(); }
};

inline constexpr const char* BOOK_LENGTH_MESSAGE = "bid/ask price and size arrays must be equal length";

inline CoreError invalid_order_book(const char* m) { return {CoreErrorKind::InvalidOrderBook, m}; }
inline CoreError invalid_trade(const char* m) { return {CoreErrorKind::InvalidTrade, m}; }

// Finite and above zero: NaN, infinities, both zeros and negatives fail.
inline bool valid_price(double p) { return std::isfinite(p) && p > 0.0; }
// Finite and not below zero: -0.0 passes, negative subnormals fail.
inline bool valid_size(double s) { return std::isfinite(s) && s >= 0.0; }

// The checks in their order: the lengths (a plain text), both sides present,
// every level price then size (bids, then asks), the order of each side,
// then an uncrossed top.
Outcome<OrderBook> build_order_book(std::span<const double> bid_px, std::span<const double> bid_sz,
                                    std::span<const double> ask_px, std::span<const double> ask_sz);

inline Outcome<OrderBook> build_order_book(const BookSnapshot& b) {
    return build_order_book(b.bid_px, b.bid_sz, b.ask_px, b.ask_sz);
}

// Price, then size, then (for the classes that take one) the quote mid.
inline std::optional<CoreError> validate_trade(double price, double size) {
    if (!valid_price(price)) return invalid_trade("trade price must be finite and positive");
    if (!valid_size(size)) return invalid_trade("trade size must be finite and non-negative");
    return std::nullopt;
}
inline std::optional<CoreError> validate_trade(double price, double size, double mid) {
    if (auto e = validate_trade(price, size)) return e;
    if (!valid_price(mid)) return invalid_trade("trade-quote mid must be finite and positive");
    return std::nullopt;
}

// The midpoint of two doubles that cannot overflow: halved before adding
// when either is above half the largest double.
inline double book_midpoint(double a, double b) {
    constexpr double HALF_MAX = 8.988465674311579e307;
    if (std::fabs(a) <= HALF_MAX && std::fabs(b) <= HALF_MAX) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

// ---------------------------------------------------------------- update and batch of the two families

// update of an order-book class: the book is built (and checked) before the step runs.
template <auto Step, class S>
auto book_update(S& s, const std::vector<double>& bid_px, const std::vector<double>& bid_sz,
                 const std::vector<double>& ask_px, const std::vector<double>& ask_sz)
    -> Outcome<decltype(Step(s, std::declval<const OrderBook&>()))> {
    auto b = build_order_book(bid_px, bid_sz, ask_px, ask_sz);
    if (!b.ok()) return b.error();
    return Step(s, b.value());
}

template <class T>
inline double value_or_nan(const std::optional<T>& v) {
    return v ? *v : std::nan("");
}
inline double value_or_nan(double v) { return v; }

// batch of an order-book class: snapshot by snapshot; at a bad snapshot the
// earlier ones stay applied and its failure is returned.
template <auto Step, class S>
Status book_batch(S& s, const BookSnapshots& snaps, std::span<double> out) {
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        auto b = build_order_book(snaps[i]);
        if (!b.ok()) [[unlikely]]
            return b.error();
        out[i] = value_or_nan(Step(s, b.value()));
    }
    return Status::ok();
}

// update of a trade class without a mid: the trade is checked before the step runs.
template <auto Step, class S>
Result<std::optional<double>> trade_update(S& s, double price, double size, bool is_buy) {
    if (auto e = validate_trade(price, size)) return *e;
    return Step(s, price, size, is_buy);
}

template <auto Step, class S>
Status trade_batch(S& s, const std::vector<double>& price, const std::vector<double>& size,
                   const std::vector<bool>& is_buy, std::span<double> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (auto e = validate_trade(price[i], size[i])) [[unlikely]]
            return *e;
        out[i] = value_or_nan(Step(s, price[i], size[i], is_buy[i]));
    }
    return Status::ok();
}

// The same for the classes that also take the trade-quote mid.
template <auto Step, class S>
Result<std::optional<double>> mid_trade_update(S& s, double price, double size, bool is_buy, double mid) {
    if (auto e = validate_trade(price, size, mid)) return *e;
    return Step(s, price, size, is_buy, mid);
}

template <auto Step, class S>
Status mid_trade_batch(S& s, const std::vector<double>& price, const std::vector<double>& size,
                       const std::vector<bool>& is_buy, const std::vector<double>& mid, std::span<double> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (auto e = validate_trade(price[i], size[i], mid[i])) [[unlikely]]
            return *e;
        out[i] = value_or_nan(Step(s, price[i], size[i], is_buy[i], mid[i]));
    }
    return Status::ok();
}

}  // namespace qx
