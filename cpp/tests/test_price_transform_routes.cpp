// Native tests of the price-transform column batches against the generic
// candle-column row loop over the same steps: rows bit for bit, the same
// error for the first failing row, and the same state afterwards, for
// lengths and failing rows around the block edges, every kind of failing
// value in every column, fresh and continued states, at every processor level.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

#include "candle_fixture.hpp"
#include "check.hpp"
#include "core/candle_columns.hpp"
#include "core/simd.hpp"
#include "indicators/trend/price_transforms.hpp"

using namespace qx;
using qx::test::Cols;
using qx::test::candles;
using qx::test::error_text;
using qx::test::same_text;
using qx::test::untouched;
using qx::test::same_bits;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool same_rows(const std::vector<double>& a, const std::vector<double>& b, std::size_t upto) {
    for (std::size_t i = 0; i < upto; ++i)
        if (!same_bits(a[i], b[i])) {
            std::fprintf(stderr, "  first difference at %zu: %.17g vs %.17g\n", i, a[i], b[i]);
            return false;
        }
    return true;
}

using Span = std::span<const double>;

// One class: its route, the generic loop over its step, the state compare.
template <class S, class Route, class Generic, class Same>
void compare(const char* what, const S& start, const Cols& k, Route route, Generic generic, Same same_state) {
    S a = start, b = start;
    std::vector<double> got(k.size(), untouched()), want(k.size(), untouched());
    const Status sg = route(a, k, std::span<double>(got));
    const Status sw = generic(b, k, std::span<double>(want));
    const char* mg = error_text(sg);
    const char* mw = error_text(sw);
    std::size_t upto = k.size();
    if (mw) {  // rows from the failing one on are not part of the result
        upto = 0;
        while (upto < k.size() && !same_bits(want[upto], untouched())) ++upto;
    }
    const bool ok = sg.failed() == sw.failed() && same_text(mg, mw) &&
                    same_rows(got, want, upto) && same_state(a, b);
    if (!ok) std::fprintf(stderr, "  %s: n=%zu, error %s vs %s\n", what, k.size(), mg ? mg : "-", mw ? mw : "-");
    QX_CHECK(ok);
}

bool same_pt(const PriceTransformState& a, const PriceTransformState& b) { return a.ready == b.ready; }
bool same_tr(const TrueRangeState& a, const TrueRangeState& b) {
    return a.ready == b.ready && a.prev_close.has_value() == b.prev_close.has_value() &&
           (!a.prev_close || same_bits(*a.prev_close, *b.prev_close));
}

template <Columns C, class S, class Step>
Status generic(S& s, const Cols& k, std::span<double> out, Step step) {
    ColumnSpans<C> cols;
    if constexpr (C == Columns::OpenHighLowClose)
        cols = {Span(k.o), Span(k.h), Span(k.l), Span(k.c)};
    else if constexpr (C == Columns::HighLowClose)
        cols = {Span(k.h), Span(k.l), Span(k.c)};
    else
        cols = {Span(k.h), Span(k.l)};
    return candle_column_batch<C>(s, cols, out, step);
}

void all_classes(const Cols& k, const PriceTransformState& pt, const TrueRangeState& tr) {
    compare(
        "AVGPRICE", pt, k,
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return avgprice_batch(s, x.o, x.h, x.l, x.c, out);
        },
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return generic<Columns::OpenHighLowClose>(s, x, out, avgprice_update);
        },
        same_pt);
    compare(
        "TypicalPrice", pt, k,
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return typical_price_batch(s, x.h, x.l, x.c, out);
        },
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return generic<Columns::HighLowClose>(s, x, out, typical_price_update);
        },
        same_pt);
    compare(
        "MedianPrice", pt, k,
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return median_price_batch(s, x.h, x.l, out);
        },
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return generic<Columns::HighLow>(s, x, out, median_price_update);
        },
        same_pt);
    compare(
        "WeightedClose", pt, k,
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return weighted_close_batch(s, x.h, x.l, x.c, out);
        },
        [](PriceTransformState& s, const Cols& x, std::span<double> out) {
            return generic<Columns::HighLowClose>(s, x, out, weighted_close_update);
        },
        same_pt);
    compare(
        "TrueRange", tr, k,
        [](TrueRangeState& s, const Cols& x, std::span<double> out) { return true_range_batch(s, x.h, x.l, x.c, out); },
        [](TrueRangeState& s, const Cols& x, std::span<double> out) {
            return generic<Columns::HighLowClose>(s, x, out, true_range_update);
        },
        same_tr);
}

Cols head(const Cols& k, std::size_t n) {
    return {{k.o.begin(), k.o.begin() + n}, {k.h.begin(), k.h.begin() + n}, {k.l.begin(), k.l.begin() + n},
            {k.c.begin(), k.c.begin() + n}};
}

// States to start from: fresh, and after one candle.
void from_each_state(const Cols& k) {
    all_classes(k, PriceTransformState{}, TrueRangeState{});
    PriceTransformState pt;
    pt.ready = true;
    TrueRangeState tr;
    tr.ready = true;
    tr.prev_close = 123.25;
    all_classes(k, pt, tr);
    tr.prev_close = -0.0;
    all_classes(k, pt, tr);
}

const std::size_t LENGTHS[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 2047, 2048, 2049, 2050, 4095, 4096, 4097, 6001};

// Every candle of the fixture passes, so that each failing row below is
// the one put there.
void fixture_is_valid(const Cols& k) {
    for (std::size_t i = 0; i < k.size(); ++i) QX_CHECK(!candle_problem(k.o[i], k.h[i], k.l[i], k.c[i], 0.0));
}

void valid_columns(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Cols all = candles(6001, 5);
    fixture_is_valid(all);
    for (std::size_t n : LENGTHS) from_each_state(head(all, n));
}

// One value replaced in one column: NaN, either infinity, and values that
// break each ordering, at rows around the block edges.
void failing_rows(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Cols base = candles(4200, 11);
    fixture_is_valid(base);
    const std::size_t rows[] = {0, 1, 2, 3, 4, 5, 2046, 2047, 2048, 2049, 2050, 4095, 4096, 4097, 4199};
    for (std::size_t r : rows) {
        for (int col = 0; col < 4; ++col) {
            const double v = col == 0 ? base.o[r] : col == 1 ? base.h[r] : col == 2 ? base.l[r] : base.c[r];
            const double span = base.h[r] - base.l[r] + 1.0;
            const double bad[] = {NaN, INF, -INF, v + 2.0 * span, v - 2.0 * span, 1.79e308, -1.7e308};
            for (double b : bad) {
                Cols k = base;
                (col == 0 ? k.o : col == 1 ? k.h : col == 2 ? k.l : k.c)[r] = b;
                from_each_state(k);
                // A second failing row later in the same block and in the next one.
                Cols k2 = k;
                if (r + 3 < k2.size()) k2.l[r + 3] = NaN;
                if (r + 2100 < k2.size()) k2.h[r + 2100] = -INF;
                from_each_state(k2);
            }
        }
    }
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        valid_columns(level);
        failing_rows(level);
    }
    QX_TEST_MAIN_END();
}
