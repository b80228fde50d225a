// Native tests of the momentum column batches (UltimateOscillator, WilliamsR,
// Stochastic, SMI, BalanceOfPower, Qstick) and of DPO's fresh route against their
// steps row by row: rows bit for bit, the same error for the first failing
// row, and states that go on to give the same rows, for lengths and failing
// rows around the block edges, fresh and continued states, several window
// lengths, at every processor level.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "candle_fixture.hpp"
#include "check.hpp"
#include "core/candle_columns.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/balance_of_power.hpp"
#include "indicators/momentum/dpo.hpp"
#include "indicators/momentum/qstick.hpp"
#include "indicators/momentum/smi.hpp"
#include "indicators/momentum/stochastic.hpp"
#include "indicators/momentum/ultimate_oscillator.hpp"
#include "indicators/momentum/williams_r.hpp"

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

Cols slice(const Cols& k, std::size_t b, std::size_t e) {
    return {{k.o.begin() + b, k.o.begin() + e}, {k.h.begin() + b, k.h.begin() + e},
            {k.l.begin() + b, k.l.begin() + e}, {k.c.begin() + b, k.c.begin() + e}};
}

using Span = std::span<const double>;

// The rows a step gives, candle by candle, stopping at the first failing one
// (its message returned) with the rows before it applied.
template <class S, class Step>
const char* by_step(S& s, const Cols& k, std::size_t width, std::vector<double>& out, Step step) {
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (const char* m = candle_problem(k.o[i], k.h[i], k.l[i], k.c[i], 0.0)) return m;
        const auto v = step(s, Candle{k.o[i], k.h[i], k.l[i], k.c[i], 0.0, 0});
        for (std::size_t j = 0; j < width; ++j) {
            if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, double>)
                out[i * width + j] = v ? *v : NO_VALUE;
            else
                out[i * width + j] = v ? (*v)[j] : NO_VALUE;
        }
    }
    return nullptr;
}

// One class: the route against the step from two equal states `make()`
// gives, then both states go on through the step over `more` and must give
// the same rows.
template <class Make, class Route, class Step>
void compare(const char* what, Make make, const Cols& k, const Cols& more, std::size_t width, Route route,
             Step step) {
    auto a = make();
    auto b = make();
    std::vector<double> got(k.size() * width, untouched()), want(k.size() * width, untouched());
    const char* mg = error_text(route(a, k, got));
    const char* mw = by_step(b, k, width, want, step);
    std::size_t upto = k.size() * width;
    if (mw)
        for (upto = 0; upto < want.size() && !same_bits(want[upto], untouched());) ++upto;
    bool ok = same_text(mg, mw);
    for (std::size_t i = 0; ok && i < upto; ++i)
        if (!same_bits(got[i], want[i])) {
            std::fprintf(stderr, "  row value %zu: %.17g vs %.17g\n", i, got[i], want[i]);
            ok = false;
        }
    std::vector<double> ga(more.size() * width), gb(more.size() * width);
    by_step(a, more, width, ga, step);
    by_step(b, more, width, gb, step);
    ok = ok && a.is_ready() == b.is_ready() && qx::test::all_same(ga, gb);
    if (!ok) std::fprintf(stderr, "  %s: n=%zu, error %s vs %s\n", what, k.size(), mg ? mg : "-", mw ? mw : "-");
    QX_CHECK(ok);
}

// Every class from `start`-like states: fresh, and after `lead` candles.
void all_classes(const Cols& k, const Cols& lead, const Cols& more) {
    const auto uo_route = [](UltimateOscillatorState& s, const Cols& x, std::vector<double>& o) {
        return ultimate_oscillator_batch(s, x.h, x.l, x.c, o);
    };
    const auto uo_step = [](UltimateOscillatorState& s, const Candle& c) {
        return ultimate_oscillator_update(s, Candle{c.close, c.high, c.low, c.close, 0.0, 0});
    };
    const auto wr_route = [](WilliamsRState& s, const Cols& x, std::vector<double>& o) {
        return williams_r_batch(s, x.h, x.l, x.c, o);
    };
    const auto wr_step = [](WilliamsRState& s, const Candle& c) { return williams_r_update(s, c); };
    const auto st_route = [](StochasticState& s, const Cols& x, std::vector<double>& o) {
        return stochastic_batch(s, x.h, x.l, x.c, Rows<2>{std::span<double>(o)});
    };
    const auto st_step = [](StochasticState& s, const Candle& c) { return stochastic_update(s, c); };
    const auto smi_route = [](SmiState& s, const Cols& x, std::vector<double>& o) {
        return smi_batch(s, x.h, x.l, x.c, o);
    };
    const auto smi_step = [](SmiState& s, const Candle& c) { return smi_update(s, c); };
    const auto bop_route = [](BalanceOfPowerState& s, const Cols& x, std::vector<double>& o) {
        return balance_of_power_batch(s, x.o, x.h, x.l, x.c, o);
    };
    const auto bop_step = [](BalanceOfPowerState& s, const Candle& c) { return balance_of_power_update(s, c); };

    // HLC classes ignore the open: the open column may hold anything there,
    // so the step sees the close as open (as the column set gives it).
    const auto with_states = [&](auto make, const char* what, std::size_t width, auto route, auto step) {
        compare(what, make, k, more, width, route, step);
        const auto used = [&] {
            auto s = make();
            std::vector<double> sink(lead.size() * width);
            by_step(s, lead, width, sink, step);
            return s;
        };
        compare(what, used, k, more, width, route, step);
    };
    for (auto [a, b, c] : {std::array<std::uint64_t, 3>{7, 14, 28}, {1, 1, 1}, {3, 1, 2}, {300, 2, 1}})
        with_states([&] { return ultimate_oscillator_state_new(a, b, c).value(); }, "UltimateOscillator", 1,
                    uo_route, uo_step);
    for (std::uint64_t p : {14, 1, 2, 300})
        with_states([&] { return williams_r_state_new(p).value(); }, "WilliamsR", 1, wr_route, wr_step);
    for (auto [p, d] : {std::array<std::uint64_t, 2>{14, 3}, {1, 1}, {300, 2}})
        with_states([&] { return stochastic_state_new(p, d).value(); }, "Stochastic", 2, st_route, st_step);
    for (auto [p, d, d2] : {std::array<std::uint64_t, 3>{13, 25, 2}, {1, 1, 1}, {5, 3, 3}, {300, 2, 40}})
        with_states([&] { return smi_state_new(p, d, d2).value(); }, "SMI", 1, smi_route, smi_step);
    with_states([] { return balance_of_power_state_new().value(); }, "BalanceOfPower", 1, bop_route, bop_step);
}

// Candles whose open is their close, for the HLC classes' steps.
Cols hlc_view(Cols k) {
    k.o = k.c;
    return k;
}

const std::size_t LENGTHS[] = {0, 1, 2, 3, 13, 14, 15, 29, 30, 255, 256, 257, 511, 599, 600, 601, 2047, 2048, 2049, 4097};

void valid_columns(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Cols all = hlc_view(candles(4097 + 700, 5));
    const Cols lead = slice(all, 4097, 4097 + 40), more = slice(all, 4097 + 40, 4097 + 700);
    for (std::size_t n : LENGTHS) all_classes(slice(all, 0, n), lead, more);
    // BalanceOfPower reads the open: a fixture with its own opens.
    const Cols ohlc = candles(4097 + 700, 9);
    for (std::size_t n : LENGTHS) all_classes(slice(ohlc, 0, n), slice(ohlc, 4097, 4137), slice(ohlc, 4137, 4797));
}

// One value replaced in one column (NaN, infinities, order breaks), at rows
// around the block edges, plus a second failing row later.
void failing_rows(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Cols base = hlc_view(candles(2600, 11));
    const Cols lead = slice(base, 2200, 2240), more = slice(base, 2240, 2600);
    const Cols body = slice(base, 0, 2200);
    for (std::size_t r : {0, 1, 2, 3, 255, 256, 257, 599, 600, 2047, 2048, 2199}) {
        for (int col = 1; col < 4; ++col) {
            const double v = col == 1 ? body.h[r] : col == 2 ? body.l[r] : body.c[r];
            const double span = body.h[r] - body.l[r] + 1.0;
            for (double b : {NaN, INF, -INF, v + 2.0 * span, v - 2.0 * span}) {
                Cols k = body;
                (col == 1 ? k.h : col == 2 ? k.l : k.c)[r] = b;
                if (col == 3) k.o[r] = b;  // the open follows the close in the HLC view
                if (r + 300 < k.size()) k.l[r + 300] = NaN;
                all_classes(k, lead, more);
            }
        }
    }
}

// Qstick and DPO: series routes against their steps.
void series_routes(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const Cols k = candles(5000, 3);
    for (std::size_t n : {0, 1, 2, 9, 10, 11, 2047, 2048, 2049, 5000})
        for (std::size_t bad : {std::size_t{0}, std::size_t{1}, std::size_t{2048}, std::size_t{4999}, n}) {
            for (double v : {NaN, INF}) {
                std::vector<double> o(k.o.begin(), k.o.begin() + n), c(k.c.begin(), k.c.begin() + n);
                if (bad < n) o[bad] = v;
                for (std::uint64_t p : {10, 1, 300}) {
                    QstickState a = qstick_state_new(p).value(), b = a;
                    std::vector<double> got(n), want(n, untouched());
                    const char* mg = error_text(qstick_batch(a, o, c, got));
                    const char* mw = nullptr;
                    for (std::size_t i = 0; i < n && !mw; ++i) {
                        if (!is_finite(o[i]) || !is_finite(c[i])) {
                            mw = candle_msg::PRICES_FINITE;
                            break;
                        }
                        const auto r = qstick_update(b, Candle{o[i], o[i], o[i], c[i], 0.0, 0});
                        want[i] = r ? *r : NO_VALUE;
                    }
                    bool ok = same_text(mg, mw);
                    for (std::size_t i = 0; ok && i < n && !same_bits(want[i], untouched()); ++i)
                        ok = same_bits(got[i], want[i]);
                    for (std::size_t i = 0; ok && i < 700; ++i) {
                        const Candle cd{k.o[i], k.h[i], k.l[i], k.c[i], 0.0, 0};
                        const auto ra = qstick_update(a, cd), rb = qstick_update(b, cd);
                        ok = ra.has_value() == rb.has_value() && (!ra || same_bits(*ra, *rb));
                    }
                    if (!ok) std::fprintf(stderr, "  Qstick(%llu): n=%zu bad=%zu\n", (unsigned long long)p, n, bad);
                    QX_CHECK(ok);

                    DpoState da = dpo_state_new(p).value(), db = da;
                    std::vector<double> dg(n), dw(n);
                    dpo_batch(da, o, dg);
                    for (std::size_t i = 0; i < n; ++i) {
                        const auto r = dpo_update(db, o[i]);
                        dw[i] = r ? *r : NO_VALUE;
                    }
                    bool dok = qx::test::all_same(dg, dw);
                    for (std::size_t i = 0; dok && i < 700; ++i) {
                        const auto ra = dpo_update(da, k.c[i]), rb = dpo_update(db, k.c[i]);
                        dok = ra.has_value() == rb.has_value() && (!ra || same_bits(*ra, *rb));
                    }
                    if (!dok) std::fprintf(stderr, "  DPO(%llu): n=%zu bad=%zu\n", (unsigned long long)p, n, bad);
                    QX_CHECK(dok);
                }
            }
        }
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        valid_columns(level);
        failing_rows(level);
        series_routes(level);
    }
    QX_TEST_MAIN_END();
}
