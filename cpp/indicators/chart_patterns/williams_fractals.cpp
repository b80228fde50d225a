#include "indicators/chart_patterns/williams_fractals.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {

// `x` when `holds`, else NO_VALUE, by masks (no branch, and a loop of rows
// runs several at once).
inline double price_or_none(bool holds, double x) {
    const std::uint64_t m = -static_cast<std::uint64_t>(holds);
    return std::bit_cast<double>((m & std::bit_cast<std::uint64_t>(x)) | (~m & std::bit_cast<std::uint64_t>(NO_VALUE)));
}

// Rows [b, e), b >= 4: each row's five bars are rows i - 4 .. i of the
// columns, all checked. Eight rows at a time into a local (its stores cannot
// alias the columns), then copied out.
[[gnu::always_inline]] inline void fractal_rows(const double* h, const double* l, double* y, std::size_t b,
                                                std::size_t e) {
    const auto row = [&](std::size_t i, double* cell) {
        const double hc = h[i - 2], lc = l[i - 2];
        const bool up = (hc > h[i - 4]) & (hc > h[i - 3]) & (hc > h[i - 1]) & (hc > h[i]);
        const bool down = (lc < l[i - 4]) & (lc < l[i - 3]) & (lc < l[i - 1]) & (lc < l[i]);
        cell[0] = price_or_none(up, hc);
        cell[1] = price_or_none(down, lc);
    };
    constexpr std::size_t W = 8;
    std::size_t i = b;
    for (; i + W <= e; i += W) {
        double part[2 * W];
        for (std::size_t k = 0; k < W; ++k) row(i + k, part + 2 * k);
        std::memcpy(y + 2 * i, part, sizeof part);
    }
    for (; i < e; ++i) row(i, y + 2 * i);
}

}  // namespace

Status williams_fractals_batch(WilliamsFractalsState& s, std::span<const double> high, std::span<const double> low,
                               Rows<2> out) {
    const std::size_t n = high.size();
    if (low.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != n * 2) internal_error("batch output length must equal input length");
    const ColumnSpans<Columns::HighLow> cols{high, low};
    constexpr auto step = inline_step<williams_fractals_update>;
    // Four rows through the step: from the fifth row on, a row's window is
    // five rows of the columns, whatever the state held before.
    const std::size_t head = n < 4 ? n : 4;
    const Status first = candle_column_batch<Columns::HighLow>(
        s, ColumnSpans<Columns::HighLow>{high.first(head), low.first(head)}, Rows<2>{out.data.first(head * 2)},
        step);
    if (first.failed() || n == head) return first;
    const double *h = high.data(), *l = low.data();
    double* y = out.data.data();
    std::size_t done = head;
    run_route([&] { done = valid_column_blocks<Columns::HighLow>(cols, head, [&](std::size_t b, std::size_t e) {
                        fractal_rows(h, l, y, b, e);
                    }); });
    // The window as the rows before `done` leave it (the step's own after the
    // head alone).
    if (done > head) {
        for (std::size_t k = 0; k < 5; ++k) {
            s.highs[k] = h[done - 5 + k];
            s.lows[k] = l[done - 5 + k];
        }
        s.held = 5;
    }
    if (done == n) return Status::ok();
    const std::size_t rest = n - done;
    return candle_column_batch<Columns::HighLow>(
        s, ColumnSpans<Columns::HighLow>{high.subspan(done), low.subspan(done)},
        Rows<2>{out.data.subspan(done * 2, rest * 2)}, step);
}

}  // namespace qx
