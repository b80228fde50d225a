#include "indicators/volatility/yang_zhang.hpp"

#include <cmath>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<YangZhangState> yang_zhang_state_new(std::uint64_t period, std::uint64_t trading_periods) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(trading_periods)) return *e;
    if (period == 1) return CoreError::invalid_period("Yang-Zhang period must be >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    YangZhangState s;
    s.overnight = SampleVarianceWindow(period);
    s.open_close = SampleVarianceWindow(period);
    s.rs_terms = WindowRing<double>(period);
    s.period = period;
    s.trading_periods = trading_periods;
    const double n = static_cast<double>(period);
    s.k = 0.34 / ((1.0 + n) / (n - 1.0) + 1.34);
    s.n = n;
    s.root_periods = std::sqrt(static_cast<double>(trading_periods));
    return s;
}

std::optional<double> yang_zhang_update_wide(YangZhangState& s, double pc, double o, double h, double l, double c) {
    return yang_zhang_take<false>(s, s.overnight, s.open_close, yang_zhang_terms(pc, o, h, l, c));
}

namespace {

// Rows the terms of which are taken together before they are pushed: the
// calls of the log in a loop of their own, the windows' fields in locals
// between them.
constexpr std::size_t TERM_BLOCK = 128;

// Rows [b, e) of valid candles: those that fill the windows by the step
// itself, then blocks of rows whose terms are taken first and pushed onto the
// full windows (SampleVarianceRows), as the step pushes them.
void yang_zhang_rows(YangZhangState& s, const double* const* col, std::size_t b, std::size_t e, double* out) {
    const double *open = col[0], *high = col[1], *low = col[2], *close = col[3];
    for (; b < e && !(s.prev_close && s.overnight.full()); ++b) {
        const std::optional<double> v = yang_zhang_update(s, open[b], high[b], low[b], close[b]);
        out[b] = v ? *v : NO_VALUE;
    }
    YangZhangTerms t[TERM_BLOCK];
    while (b < e) {
        const std::size_t len = e - b < TERM_BLOCK ? e - b : TERM_BLOCK;
        const double *o = open + b, *h = high + b, *l = low + b, *c = close + b;
        double pc = *s.prev_close;
        // Every price of the block, the close before it included, lies in
        // [least, most]: low <= open, close <= high in a valid candle.
        double least = pc, most = pc;
        for (std::size_t k = 0; k < len; ++k) {
            least = l[k] < least ? l[k] : least;
            most = h[k] > most ? h[k] : most;
        }
        const bool in_range = least > 0.0 && most / least <= 0x1p1000;
        if (in_range) [[likely]] {
            // Then every quotient of two of them is a normal double (at
            // most 2^1000 (1 + 2^-52), at least its inverse) and log_ratio
            // is the log of the quotient: yang_zhang_terms, operation for
            // operation, without its tests.
            for (std::size_t k = 0; k < len; ++k) {
                const double hc = std::log(h[k] / c[k]), ho = std::log(h[k] / o[k]);
                const double lc = std::log(l[k] / c[k]), lo = std::log(l[k] / o[k]);
                t[k] = {std::log(o[k] / pc), std::log(c[k] / o[k]), std::fma(hc, ho, lc * lo)};
                pc = c[k];
            }
        } else {
            for (std::size_t k = 0; k < len; ++k) {
                t[k] = yang_zhang_terms(pc, o[k], h[k], l[k], c[k]);
                pc = c[k];
            }
        }
        s.prev_close = pc;
        SampleVarianceRows overnight(s.overnight);
        SampleVarianceRows open_close(s.open_close);
        // In range, every term is finite (the prices of valid candles are).
        if (in_range) [[likely]]
            for (std::size_t k = 0; k < len; ++k) out[b + k] = *yang_zhang_take<true>(s, overnight, open_close, t[k]);
        else
            for (std::size_t k = 0; k < len; ++k) out[b + k] = *yang_zhang_take<false>(s, overnight, open_close, t[k]);
        overnight.settle();
        open_close.settle();
        b += len;
    }
}

}  // namespace

Status yang_zhang_batch(YangZhangState& s, std::span<const double> open, std::span<const double> high,
                        std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::OpenHighLowClose> cols{open, high, low, close};
    for (const auto& c : cols)
        if (c.size() != out.size()) internal_error("every column must be equally long");
    LocalState<YangZhangState> l_guard(s);
    YangZhangState& l = l_guard.local;
    const double* col[4] = {open.data(), high.data(), low.data(), close.data()};
    double* o = out.data();
    return valid_blocks_then_step<Columns::OpenHighLowClose>(
        l, cols, out, inline_step<yang_zhang_update_candle>,
        [&](std::size_t b, std::size_t e) { yang_zhang_rows(l, col, b, e, o); });
}

}  // namespace qx
