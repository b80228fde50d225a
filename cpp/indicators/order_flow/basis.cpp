/*
 * Batch forms of the three basis measures. Each hands checked_rows_batch a row checker and a row
 * function. The checker tests the two prices in the same order as the matching update in the
 * header, and the row function marks the state as seen and returns the relative difference.
 */
#include "indicators/order_flow/basis.hpp"

namespace qx {

namespace {
// The first of two prices checked, then the second.
std::optional<CoreError> check_prices(double first, double second) {
    // The first failing price is returned and the second is not examined.
    if (auto e = check_price(first)) return e;
    return check_price(second);
}
}  // namespace

Status funding_basis_batch(SeenState& s, std::span<const double> mark_price, std::span<const double> index_price,
                           std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double m, double i) { return check_prices(m, i); },
        [](SeenState& st, double m, double i) {
            st.seen = true;
            return (m - i) / i;
        },
        mark_price, index_price);
}

Status term_structure_basis_batch(SeenState& s, std::span<const double> futures_price,
                                  std::span<const double> index_price, std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double f, double i) { return check_prices(i, f); },
        [](SeenState& st, double f, double i) {
            st.seen = true;
            return (f - i) / i;
        },
        futures_price, index_price);
}

Status calendar_spread_batch(SeenState& s, std::span<const double> futures_price, std::span<const double> mark_price,
                             std::span<double> out) {
    return checked_rows_batch(
        s, out, [](double f, double m) { return check_prices(m, f); },
        [](SeenState& st, double f, double m) {
            st.seen = true;
            // For example, futures 101 and mark 100 give 0.01.
            return (f - m) / m;
        },
        futures_price, mark_price);
}

}  // namespace qx
