// The inputs of the derivatives classes (funding rates, prices, open interest,
// positions, volumes, liquidations): their three validity rules, and the row
// loop every checked derivatives batch runs.
//
// Unlike the price indicators, a derivatives class refuses a bad value with an
// error instead of passing it over: a NaN funding rate or a zero index price is
// a broken feed, not a gap.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/batch.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

inline constexpr const char* FUNDING_RATE_RULE = "funding_rate must be finite";
inline constexpr const char* PRICE_RULE = "mark_price, index_price and futures_price must be finite and positive";
inline constexpr const char* QUANTITY_RULE =
    "open interest, sizes, volumes and liquidations must be finite and non-negative";

inline constexpr CoreError derivatives_error(const char* message) {
    return {CoreErrorKind::InvalidDerivatives, message};
}

// A funding rate: any finite value.
inline std::optional<CoreError> check_funding_rate(double x) {
    if (!is_finite(x)) return derivatives_error(FUNDING_RATE_RULE);
    return std::nullopt;
}

// A mark, index or futures price: finite and above zero (either zero fails,
// positive subnormals pass).
inline std::optional<CoreError> check_price(double x) {
    if (!(is_finite(x) && x > 0.0)) return derivatives_error(PRICE_RULE);
    return std::nullopt;
}

// Open interest, a size, a volume or a liquidation: finite and not below zero
// (-0.0 passes, a negative subnormal does not).
inline std::optional<CoreError> check_quantity(double x) {
    if (!(is_finite(x) && !(x < 0.0))) return derivatives_error(QUANTITY_RULE);
    return std::nullopt;
}

// A state that only remembers whether it has taken a value (the funding rate,
// the basis measures).
struct SeenState {
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

inline Result<SeenState> seen_state_new() { return SeenState{}; }

namespace detail {
inline void put_row(std::span<double> out, std::size_t i, const std::optional<double>& v) {
    out[i] = v ? *v : NO_VALUE;
}
inline void put_row(std::span<double> out, std::size_t i, double v) { out[i] = v; }
template <std::size_t N>
inline void put_row(Rows<N> out, std::size_t i, const std::array<double, N>& v) {
    for (std::size_t j = 0; j < N; ++j) out.row(i)[j] = v[j];
}
}  // namespace detail

// Row by row: `check(values...)` then, when it passes, `step(s, values...)`,
// as update runs them. The first refused row ends the batch with its error;
// the rows before it stay applied (the caller drops the output).
template <class S, class Out, class Check, class Step, class... Col>
Status checked_rows_batch(S& s, Out out, Check check, Step step, Col... cols) {
    const std::size_t n = (cols.size(), ...);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::optional<CoreError> e = check(cols[i]...)) return *e;
        detail::put_row(out, i, step(s, cols[i]...));
    }
    return Status::ok();
}

}  // namespace qx
