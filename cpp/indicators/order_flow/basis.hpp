// Basis measures: the perpetual's premium over the index, the futures basis
// over the index, and the futures spread over the perpetual. Each is one
// relative difference of two validated prices.
#pragma once
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/order_flow/derivatives_inputs.hpp"

namespace qx {

// FundingBasis and PerpetualPremiumIndex: (mark - index) / index; the mark
// price is checked first.
inline Result<std::optional<double>> funding_basis_update(SeenState& s, double mark_price, double index_price) {
    if (auto e = check_price(mark_price)) return *e;
    if (auto e = check_price(index_price)) return *e;
    s.seen = true;
    return std::optional<double>((mark_price - index_price) / index_price);
}
Status funding_basis_batch(SeenState& s, std::span<const double> mark_price, std::span<const double> index_price,
                           std::span<double> out);

// TermStructureBasis: (futures - index) / index; the index price is checked first.
inline Result<std::optional<double>> term_structure_basis_update(SeenState& s, double futures_price,
                                                                 double index_price) {
    if (auto e = check_price(index_price)) return *e;
    if (auto e = check_price(futures_price)) return *e;
    s.seen = true;
    return std::optional<double>((futures_price - index_price) / index_price);
}
Status term_structure_basis_batch(SeenState& s, std::span<const double> futures_price,
                                  std::span<const double> index_price, std::span<double> out);

// CalendarSpread: (futures - mark) / mark; the mark price is checked first.
inline Result<std::optional<double>> calendar_spread_update(SeenState& s, double futures_price, double mark_price) {
    if (auto e = check_price(mark_price)) return *e;
    if (auto e = check_price(futures_price)) return *e;
    s.seen = true;
    return std::optional<double>((futures_price - mark_price) / mark_price);
}
Status calendar_spread_batch(SeenState& s, std::span<const double> futures_price, std::span<const double> mark_price,
                             std::span<double> out);

}  // namespace qx
