// Native tests of the batches that read each row's window straight from the
// columns or run several rows at once (WilliamsFractals, MIDPOINT, MIDPRICE,
// Aroon, AroonOscillator, the candle patterns, ForceIndex,
// MarketFacilitationIndex, VWAP, MedianMA, DoubleBollinger, and the window
// sums of Vortex, ChaikinMoneyFlow and MassIndex, whose blocks run without
// the sums' guard and are taken again where it would act) against their
// steps row by row: rows bit for bit, the same error for the first failing
// row, and states that go on to give the same rows, for lengths and failing
// rows around the block edges, fresh and continued states, at every processor
// level (the baseline copies of the routes are the ones a processor without
// AVX2 runs).
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "candle_fixture.hpp"
#include "check.hpp"
#include "core/candle_columns.hpp"
#include "core/simd.hpp"
#include "indicators/candles/body_patterns.hpp"
#include "indicators/candles/breakaway.hpp"
#include "indicators/candles/shape_patterns.hpp"
#include "indicators/candles/star_patterns.hpp"
#include "indicators/candles/two_candle_patterns.hpp"
#include "indicators/chart_patterns/williams_fractals.hpp"
#include "indicators/moving_averages/median_ma.hpp"
#include "indicators/trend/aroon.hpp"
#include "indicators/trend/mass_index.hpp"
#include "indicators/trend/vortex.hpp"
#include "indicators/trend/window_midpoints.hpp"
#include "indicators/volatility/bollinger_derivatives.hpp"
#include "indicators/volume/cmf.hpp"
#include "indicators/volume/force_index.hpp"
#include "indicators/volume/volume_bars.hpp"
#include "indicators/volume/vwap.hpp"

using namespace qx;
using qx::test::Cols;
using qx::test::error_text;
using qx::test::same_bits;
using qx::test::same_text;
using qx::test::untouched;

namespace {

// Quiet NaN and infinity punch holes in the close column for the series classes and serve as
// replacement values for the failing rows.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Candle columns with a volume column (zeros now and then).
struct Data {
    // Candle columns (open, high, low, close) in `k`, with the volume column alongside in `v`;
    // both always have the same length.
    Cols k;
    std::vector<double> v;
    std::size_t size() const { return k.size(); }
    // Copies rows [b, e) of every column into a new Data, so a slice can be edited without
    // touching its source; needs b <= e <= size().
    Data slice(std::size_t b, std::size_t e) const {
        return {{{k.o.begin() + b, k.o.begin() + e},
                 {k.h.begin() + b, k.h.begin() + e},
                 {k.l.begin() + b, k.l.begin() + e},
                 {k.c.begin() + b, k.c.begin() + e}},
                {v.begin() + b, v.begin() + e}};
    }
};

// Volume is |walk| + 1, so at least 1, except on rows with i % 11 == 3, which get a signed zero: i
// = 3 is odd and gets -0.0, i = 14 is even and gets 0.0.
Data data(std::size_t n, std::uint64_t seed) {
    Data d{qx::test::candles(n, seed), {}};
    const auto w = qx::test::walk(n, seed ^ 0x55, 0.0, 10.0);
    for (std::size_t i = 0; i < n; ++i) d.v.push_back(i % 11 == 3 ? (i % 2 ? -0.0 : 0.0) : std::fabs(w[i]) + 1.0);
    return d;
}

// Rows of a column set C over the data: the columns the set takes, in order.
template <Columns C>
std::vector<std::span<const double>> columns_of(const Data& d) {
    using S = std::span<const double>;
    // The order here must match the order ColumnSet<C>::row reads its values, because by_step
    // fills v[j] from cols[j]; any set not listed, Close included, falls through to the close
    // column alone.
    if constexpr (C == Columns::HighLow) return {S(d.k.h), S(d.k.l)};
    else if constexpr (C == Columns::HighLowClose) return {S(d.k.h), S(d.k.l), S(d.k.c)};
    else if constexpr (C == Columns::OpenHighLowClose) return {S(d.k.o), S(d.k.h), S(d.k.l), S(d.k.c)};
    else if constexpr (C == Columns::CloseVolume) return {S(d.k.c), S(d.v)};
    else if constexpr (C == Columns::HighLowVolume) return {S(d.k.h), S(d.k.l), S(d.v)};
    else if constexpr (C == Columns::HighLowCloseVolume) return {S(d.k.h), S(d.k.l), S(d.k.c), S(d.v)};
    else return {S(d.k.c)};
}

// The rows the step gives, candle by candle as the set forms them, stopping
// at the first failing candle (its message returned).
template <Columns C, class S, class Step>
const char* by_step(S& s, const Data& d, std::size_t width, std::vector<double>& out, Step step) {
    // Builds the columns once per call; each holds d.size() values, and row i is read across them.
    const auto cols = columns_of<C>(d);
    for (std::size_t i = 0; i < d.size(); ++i) {
        double v[ColumnSet<C>::K];
        for (std::size_t j = 0; j < ColumnSet<C>::K; ++j) v[j] = cols[j][i];
        const Candle c = ColumnSet<C>::row(v);
        // Close-only sets skip the candle check, so NaN and infinite closes reach the step itself
        // instead of ending the run.
        if (C != Columns::Close) {
            // Stops at the first bad candle; out keeps whatever it held from that row on, which
            // compare uses to find where the step's rows end.
            if (const char* m = candle_problem(c.open, c.high, c.low, c.close, c.volume)) return m;
        }
        // The step's return type differs between indicators, so each row is spread over `width`
        // slots by its shape.
        const auto r = step(s, c);
        using R = std::decay_t<decltype(r)>;
        for (std::size_t j = 0; j < width; ++j) {
            // A plain optional value fills every slot; a fixed array fills slot j from entry j;
            // any other shape is read per entry, and an absent entry gives NO_VALUE.
            if constexpr (std::is_same_v<R, std::optional<double>>)
                out[i * width + j] = r ? *r : NO_VALUE;
            else if constexpr (std::is_same_v<typename R::value_type, std::array<double, 5>> ||
                               std::is_same_v<typename R::value_type, std::array<double, 2>>)
                out[i * width + j] = r ? (*r)[j] : NO_VALUE;
            else
                out[i * width + j] = r && (*r)[j] ? *(*r)[j] : NO_VALUE;
        }
    }
    // A null message means every candle passed.
    return nullptr;
}

// The route against the step from equal states, then both go on through the
// step and must give the same rows.
template <Columns C, class Make, class Route, class Step>
void compare(const char* what, Make make, const Data& d, const Data& more, std::size_t width, Route route,
             Step step) {
    // Two states from the same maker: `a` goes through the route under test, `b` through the step.
    auto a = make();
    auto b = make();
    // Both outputs start as the untouched marker, so rows neither side wrote can be told apart.
    std::vector<double> got(d.size() * width, untouched()), want(d.size() * width, untouched());
    const char* mg = error_text(route(a, columns_of<C>(d), got));
    const char* mw = by_step<C>(b, d, width, want, step);
    // With no step error every value is compared; with one, only the leading run of values the
    // step wrote before its first untouched slot is compared.
    std::size_t upto = d.size() * width;
    if (mw)
        for (upto = 0; upto < want.size() && !same_bits(want[upto], untouched());) ++upto;
    // The messages must match: both null, or the same text.
    bool ok = same_text(mg, mw);
    for (std::size_t i = 0; ok && i < upto; ++i)
        if (!same_bits(got[i], want[i])) {
            // `i` is a flat index: row i / width, column i % width.
            std::fprintf(stderr, "  row value %zu: %.17g vs %.17g\n", i, got[i], want[i]);
            ok = false;
        }
    // Both states then run on through the step over `more`; equal rows there show the route left a
    // state that behaves like the step's.
    std::vector<double> ga(more.size() * width), gb(more.size() * width);
    by_step<C>(a, more, width, ga, step);
    by_step<C>(b, more, width, gb, step);
    // Readiness must agree as well as the continued rows.
    ok = ok && a.is_ready() == b.is_ready() && qx::test::all_same(ga, gb);
    if (!ok) std::fprintf(stderr, "  %s: n=%zu, error %s vs %s\n", what, d.size(), mg ? mg : "-", mw ? mw : "-");
    QX_CHECK(ok);
}

// Fresh and after `lead` rows.
template <Columns C, class Make, class Route, class Step>
void with_states(const char* what, Make make, const Data& d, const Data& lead, const Data& more, std::size_t width,
                 Route route, Step step) {
    // First from fresh states.
    compare<C>(what, make, d, more, width, route, step);
    // A maker that returns a state already stepped through `lead`; each call builds its own, so
    // compare's two states start out equal.
    const auto used = [&] {
        auto s = make();
        std::vector<double> sink(lead.size() * width);
        by_step<C>(s, lead, width, sink, step);
        return s;
    };
    // The same comparison from the continued states.
    compare<C>(what, used, d, more, width, route, step);
}

using Spans = std::vector<std::span<const double>>;
using Out = std::vector<double>;

// Every candle pattern takes all four price columns and gives one value per row.
template <class Rule>
void pattern(const char* what, const Data& d, const Data& lead, const Data& more) {
    // The pattern batch takes the four columns by index in OHLC order, matching columns_of.
    with_states<Columns::OpenHighLowClose>(
        what, [] { return pattern_state_new<Rule>().value(); }, d, lead, more, 1,
        [](PatternState<Rule>& s, const Spans& c, Out& o) { return pattern_batch(s, c[0], c[1], c[2], c[3], o); },
        [](PatternState<Rule>& s, const Candle& c) { return pattern_step(s, c); });
}

// Runs each column-window indicator through with_states over the same data, lead and continuation.
void all_classes(const Data& d, const Data& lead, const Data& more) {
    with_states<Columns::HighLow>(
        "WilliamsFractals", [] { return williams_fractals_state_new().value(); }, d, lead, more, 2,
        [](WilliamsFractalsState& s, const Spans& c, Out& o) {
            // Rows<2> views the output as two values per row, matching width 2 in the step's
            // layout.
            return williams_fractals_batch(s, c[0], c[1], Rows<2>{std::span<double>(o)});
        },
        [](WilliamsFractalsState& s, const Candle& c) { return williams_fractals_update(s, c); });
    // Periods from 1 up to 40, so windows both shorter and longer than some test lengths.
    for (std::uint64_t p : {1, 2, 14, 31, 40}) {
        with_states<Columns::HighLow>(
            "Aroon", [p] { return aroon_state_new(p).value(); }, d, lead, more, 2,
            [](AroonState& s, const Spans& c, Out& o) {
                return aroon_batch(s, c[0], c[1], Rows<2>{std::span<double>(o)});
            },
            [](AroonState& s, const Candle& c) { return aroon_update(s, c); });
        with_states<Columns::HighLow>(
            "AroonOscillator", [p] { return aroon_oscillator_state_new(p).value(); }, d, lead, more, 1,
            [](AroonOscillatorState& s, const Spans& c, Out& o) { return aroon_oscillator_batch(s, c[0], c[1], o); },
            [](AroonOscillatorState& s, const Candle& c) { return aroon_oscillator_update(s, c); });
        with_states<Columns::HighLowClose>(
            "MIDPRICE", [p] { return midprice_state_new(p).value(); }, d, lead, more, 1,
            [](MidpriceState& s, const Spans& c, Out& o) { return midprice_batch(s, c[0], c[1], c[2], o); },
            [](MidpriceState& s, const Candle& c) { return midprice_update(s, c); });
        with_states<Columns::CloseVolume>(
            "ForceIndex", [p] { return force_index_state_new(p).value(); }, d, lead, more, 1,
            [](ForceIndexState& s, const Spans& c, Out& o) { return force_index_batch(s, c[0], c[1], o); },
            [](ForceIndexState& s, const Candle& c) { return force_index_update(s, c); });
        with_states<Columns::HighLowClose>(
            "Vortex", [p] { return vortex_state_new(p).value(); }, d, lead, more, 2,
            [](VortexState& s, const Spans& c, Out& o) {
                return vortex_batch(s, c[0], c[1], c[2], Rows<2>{std::span<double>(o)});
            },
            [](VortexState& s, const Candle& c) { return vortex_update(s, c); });
        with_states<Columns::HighLowCloseVolume>(
            "ChaikinMoneyFlow", [p] { return cmf_state_new(p).value(); }, d, lead, more, 1,
            [](CmfState& s, const Spans& c, Out& o) { return cmf_batch(s, c[0], c[1], c[2], c[3], o); },
            [](CmfState& s, const Candle& c) { return cmf_update(s, c); });
        // The first argument runs 2, 3, 6, 5, 5 over the periods listed.
        with_states<Columns::HighLow>(
            "MassIndex", [p] { return mass_index_state_new(p % 9 + 1, p).value(); }, d, lead, more, 1,
            [](MassIndexState& s, const Spans& c, Out& o) { return mass_index_batch(s, c[0], c[1], o); },
            [](MassIndexState& s, const Candle& c) { return mass_index_update(s, c); });
    }
    with_states<Columns::HighLowVolume>(
        "MarketFacilitationIndex", [] { return market_facilitation_index_state_new().value(); }, d, lead, more, 1,
        [](MarketFacilitationIndexState& s, const Spans& c, Out& o) {
            return market_facilitation_index_batch(s, c[0], c[1], c[2], o);
        },
        [](MarketFacilitationIndexState& s, const Candle& c) { return market_facilitation_index_update(s, c); });
    with_states<Columns::HighLowCloseVolume>(
        "VWAP", [] { return vwap_state_new().value(); }, d, lead, more, 1,
        [](VwapState& s, const Spans& c, Out& o) { return vwap_column_batch(s, c[0], c[1], c[2], c[3], o); },
        [](VwapState& s, const Candle& c) { return vwap_update(s, c); });
    // Both settings of the flag, each against its own step.
    for (bool is_signed : {false, true})
        with_states<Columns::OpenHighLowClose>(
            "Doji", [is_signed] { return doji_state_new(is_signed).value(); }, d, lead, more, 1,
            [](DojiState& s, const Spans& c, Out& o) { return pattern_batch(s, c[0], c[1], c[2], c[3], o); },
            [](DojiState& s, const Candle& c) { return pattern_step(s, c); });
    // The four rules named in the header, through the shared pattern helper.
    pattern<BreakawayRule>("Breakaway", d, lead, more);
    pattern<EngulfingRule>("Engulfing", d, lead, more);
    pattern<PiercingDarkCloudRule>("PiercingDarkCloud", d, lead, more);
    pattern<MorningEveningStarRule>("MorningEveningStar", d, lead, more);
}

// Series classes: the close column, NaN and infinities now and then.
void series_classes(const Data& d, const Data& lead, const Data& more, bool holes) {
    // Works on a copy, so the holes never reach the caller's data.
    Data x = d;
    // Holes every 301 rows from row 7, alternating by parity: row 7 gets NaN, row 308 INF, row 609
    // NaN.
    if (holes)
        for (std::size_t i = 7; i < x.size(); i += 301) x.k.c[i] = i % 2 ? NaN : INF;
    // Adapts a batch that returns nothing to the route form by reporting Status::ok(); since a
    // Close-only step never stops on a candle either, every row is compared.
    const auto series = [](auto batch) {
        return [batch](auto& s, const Spans& c, Out& o) {
            batch(s, c[0], std::span<double>(o));
            return Status::ok();
        };
    };
    // Periods on both sides of 32 and of 48, plus short and long ones.
    for (std::uint64_t p : {1, 2, 14, 32, 33, 48, 49, 100}) {
        with_states<Columns::Close>(
            "MIDPOINT", [p] { return midpoint_state_new(p).value(); }, x, lead, more, 1,
            series([](MidpointState& s, std::span<const double> in, std::span<double> o) { midpoint_batch(s, in, o); }),
            [](MidpointState& s, const Candle& c) { return midpoint_update(s, c.close); });
        with_states<Columns::Close>(
            "MedianMA", [p] { return median_ma_state_new(p).value(); }, x, lead, more, 1,
            series([](MedianMaState& s, std::span<const double> in, std::span<double> o) { median_ma_batch(s, in, o); }),
            [](MedianMaState& s, const Candle& c) { return median_ma_update(s, c.close); });
        // Five output values per row; the batch returns nothing, so success is reported here.
        with_states<Columns::Close>(
            "DoubleBollinger", [p] { return double_bollinger_state_new(p, 1.0, 2.5).value(); }, x, lead, more, 5,
            [](DoubleBollingerState& s, const Spans& c, Out& o) {
                double_bollinger_batch(s, c[0], Rows<5>{std::span<double>(o)});
                return Status::ok();
            },
            [](DoubleBollingerState& s, const Candle& c) { return double_bollinger_update(s, c.close); });
    }
}

// Lengths from empty up to the whole 2600-row body, several just below and above multiples of 512,
// 1024 and 2048.
const std::size_t LENGTHS[] = {0, 1, 4, 5, 13, 14, 15, 33, 515, 1024, 1028, 1029, 2053, 2600};

// One run per processor level; the guard keeps it forced until the function returns.
void valid_columns(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    // 3300 rows: the first 2600 are the body, then 40 lead rows and 660 continuation rows taken
    // from the same walk.
    const Data all = data(2600 + 700, 5);
    const Data lead = all.slice(2600, 2640), more = all.slice(2640, 3300);
    for (std::size_t n : LENGTHS) all_classes(all.slice(0, n), lead, more);
    // The series classes take four of the lengths, each with and without holes.
    for (std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{1029}, std::size_t{2600}}) {
        series_classes(all.slice(0, n), lead, more, false);
        series_classes(all.slice(0, n), lead, more, true);
    }
}

// One value replaced in one column, at rows around the block edges, plus a
// second failing row later.
void failing_rows(SimdLevel level) {
    // A 2200-row body, 40 lead rows and 60 continuation rows, the last two reused unchanged for
    // every case.
    const qx::test::SimdLevelGuard forced(level);
    const Data base = data(2300, 11);
    const Data lead = base.slice(2200, 2240), more = base.slice(2240, 2300);
    const Data body = base.slice(0, 2200);
    // Each row is tried in each of the five columns with each of three values: 11 × 5 × 3 = 165
    // runs of all_classes per level.
    for (std::size_t r : {0, 1, 4, 5, 15, 1023, 1024, 1028, 1029, 2052, 2199}) {
        for (int col = 0; col < 5; ++col) {
            for (double b : {NaN, INF, -1e300}) {
                Data k = body;
                // Column index 0 to 4 picks open, high, low, close or volume.
                std::vector<double>& c = col == 0 ? k.k.o : col == 1 ? k.k.h : col == 2 ? k.k.l : col == 3 ? k.k.c : k.v;
                c[r] = b;
                // A NaN low 50 rows later where it fits; at r = 2199 there is no room, so that
                // case has a single replaced value.
                if (r + 50 < k.size()) k.k.l[r + 50] = NaN;
                all_classes(k, lead, more);
            }
        }
    }
}

// Ordinary candles (a walk, ranges and volumes near their scale), where the
// window sums' routes take whole blocks at once, with huge values that enter
// and later leave the windows (a volume, a high far above the rest, a range
// beyond 1e300) and a run of zero volumes, near the block edges: the guard
// acts on the rows where they leave, which sends their blocks back to the
// step.
Data ordinary(std::size_t n, std::uint64_t seed) {
    // The walks are one longer than n so each row has a difference for its high and its low.
    const auto mid = qx::test::walk(n, seed, 100.0, 1.0);
    const auto up = qx::test::walk(n + 1, seed ^ 0x33, 0.0, 0.4);
    const auto down = qx::test::walk(n + 1, seed ^ 0x44, 0.0, 0.4);
    Data d;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = mid[i];
        d.k.o.push_back(c);
        // High lies above and low below the close by the absolute step of separate walks, so high
        // >= close = open >= low.
        d.k.h.push_back(c + std::fabs(up[i + 1] - up[i]));
        d.k.l.push_back(c - std::fabs(down[i + 1] - down[i]));
        d.k.c.push_back(c);
        // Volume is 1 + 100|up[i]|, so never below 1 before spikes and zeros are written.
        d.v.push_back(1.0 + std::fabs(up[i]) * 100.0);
    }
    return d;
}

// One run on the untouched candles first, then each spike position.
void spikes(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Data base = ordinary(2300, 17);
    const Data lead = base.slice(2200, 2240), more = base.slice(2240, 2300);
    all_classes(base.slice(0, 2200), lead, more);
    for (std::size_t r : {3, 1000, 1023, 1030, 2050}) {
        Data k = base.slice(0, 2200);
        // Huge volume at r and a huge high 7 rows later, then 50 zero volumes starting 90 rows on.
        k.v[r] = 1e200;
        k.k.h[r + 7] = 1e200;
        for (std::size_t z = r + 90; z < r + 140 && z < k.size(); ++z) k.v[z] = 0.0;
        all_classes(k, lead, more);
        // `k` still carries the earlier edits, so this second run adds a range beyond 1e300 on top
        // of the huge values and zeros.
        if (r + 60 < k.size()) k.k.h[r + 60] = 1e301;
        all_classes(k, lead, more);
    }
}

}  // namespace

int main() {
    // Every check runs once at each level the helper yields, so the baseline routes are tested on
    // a processor that also has AVX2.
    for (SimdLevel level : qx::test::simd_levels()) {
        valid_columns(level);
        failing_rows(level);
        spikes(level);
    }
    QX_TEST_MAIN_END();
}
