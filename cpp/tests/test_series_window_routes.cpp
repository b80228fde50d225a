// Native tests of the Qstick, RVIVolatility, UlcerIndex, RealizedVolatility
// and BipowerVariation batches against
// their steps row by row: rows bit for bit, the same error for the first bad
// candle, and states that hold the same values and go on to give the same
// rows, for lengths and bad rows around the block edges, fresh and continued
// states (a batch split at several points), several window lengths, at every
// processor level.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "check.hpp"
#include "core/candle.hpp"
#include "core/simd.hpp"
#include "indicators/base/rvi_volatility.hpp"
#include "indicators/momentum/qstick.hpp"
#include "indicators/volatility/bipower_variation.hpp"
#include "indicators/volatility/realized_volatility.hpp"
#include "indicators/volatility/ulcer_index.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double BIG = 1.7976931348623157e308;

// A walk with stretches that reach the routes' special cases: flat runs
// (deviation 0, both averages 0, drawdown 0), zeros of both signs (a window
// maximum of 0), negative values, long rises and falls (a queue of one entry,
// a queue of the whole window), huge values (sums and drawdowns that
// overflow) and tiny ones.
std::vector<double> series(std::size_t n, std::uint64_t seed) {
    const auto w = qx::test::walk(n, seed, 100.0, 1.0);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch ((i / 61) % 8) {
            case 1: v[i] = 42.0; break;
            case 2: v[i] = (i % 3 == 0) ? -0.0 : ((i % 3 == 1) ? 0.0 : w[i] - 100.0); break;
            case 3: v[i] = static_cast<double>(i % 61); break;
            case 4: v[i] = -static_cast<double>(i % 61) * 1e300; break;
            case 5: v[i] = (i % 2) ? BIG : -BIG * 0.5; break;
            case 6: v[i] = w[i] * 1e-310; break;
            default: v[i] = w[i]; break;
        }
    }
    return v;
}

// Non-finite values at the given rows.
std::vector<double> with_gaps(std::vector<double> v, const std::vector<std::size_t>& at) {
    int k = 0;
    for (std::size_t i : at)
        if (i < v.size()) v[i] = (k++ % 3 == 0) ? NaN : ((k % 3 == 1) ? INF : -INF);
    return v;
}

std::vector<std::vector<double>> inputs() {
    std::vector<std::vector<double>> all;
    for (std::size_t n : {0, 1, 2, 3, 13, 14, 15, 40, 127, 128, 129, 257, 2047, 2048, 2049, 5000}) {
        all.push_back(series(n, n + 1));
        all.push_back(with_gaps(series(n, n + 2), {1, 14, 15, 127, 128, 129, 300, 2047, 2048, 4000}));
        all.push_back(with_gaps(series(n, n + 3), {n / 2, n / 2 + 16}));
    }
    return all;
}

std::vector<std::size_t> cuts(std::size_t n) {
    if (n == 0) return {0};
    return {0, 1, n / 3, n / 2, n - 1, n};
}

template <class State, class Step>
std::vector<double> by_step(State& s, const std::vector<double>& x, Step step) {
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::optional<double> r = step(s, x[i]);
        out[i] = r ? *r : NO_VALUE;
    }
    return out;
}

// Two states go on to give the same rows.
template <class State, class Step>
bool same_future(State& a, State& b, Step step) {
    const auto more = series(400, 99);
    return qx::test::all_same(by_step(a, more, step), by_step(b, more, step));
}

bool same_opt(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

bool same_rvi(const RviVolatilityState& a, const RviVolatilityState& b) {
    const StdDevState &u = a.window, &v = b.window;
    bool ok = same_opt(a.prev_close, b.prev_close) && same_opt(a.up_avg, b.up_avg) &&
              same_opt(a.down_avg, b.down_avg) && same_opt(a.value, b.value) && same_opt(u.pivot, v.pivot) &&
              same_bits(u.dev_sum, v.dev_sum) && same_bits(u.dev_sq_sum, v.dev_sq_sum) &&
              u.since_recentre == v.since_recentre && u.values.size() == v.values.size() &&
              a.up_seed == b.up_seed && a.down_seed == b.down_seed;
    for (std::size_t k = 0; ok && k < u.values.size(); ++k) ok = same_bits(u.values[k], v.values[k]);
    return ok;
}

bool same_ulcer(const UlcerIndexState& a, const UlcerIndexState& b) {
    bool ok = a.q_front == b.q_front && a.q_len == b.q_len && same_bits(a.sq_sum, b.sq_sum) &&
              a.since_resum == b.since_resum && a.inputs == b.inputs && same_opt(a.value, b.value) &&
              a.sq_drawdowns.size() == b.sq_drawdowns.size();
    for (std::uint64_t k = 0; ok && k < a.q_len; ++k) {
        const std::uint64_t slot = (a.q_front + k) % a.q_cap;
        ok = a.max_queue[slot].input == b.max_queue[slot].input &&
             same_bits(a.max_queue[slot].value, b.max_queue[slot].value);
    }
    for (std::size_t k = 0; ok && k < a.sq_drawdowns.size(); ++k)
        ok = same_bits(a.sq_drawdowns[k], b.sq_drawdowns[k]);
    return ok;
}

bool same_returns(const ReturnSumWindow& a, const ReturnSumWindow& b) {
    bool ok = same_opt(a.prev_price, b.prev_price) && same_opt(a.value, b.value) && same_bits(a.sum, b.sum) &&
              a.since_resum == b.since_resum && a.returns.size() == b.returns.size();
    for (std::size_t k = 0; ok && k < a.returns.size(); ++k) ok = same_bits(a.returns[k], b.returns[k]);
    return ok;
}

bool same_realized(const RealizedVolatilityState& a, const RealizedVolatilityState& b) {
    return same_returns(a, b) && a.zero_squares.length == b.zero_squares.length;
}

// The batch split at several points against the step over the same rows,
// with the states compared after each piece and then carried on.
template <class New, class Batch, class Step, class Same>
void series_against_step(const char* name, New make, Batch batch, Step step, Same same,
                         std::initializer_list<std::uint64_t> periods) {
    for (std::uint64_t p : periods)
        for (const auto& x : inputs())
            for (std::size_t cut : cuts(x.size())) {
                auto a = make(p), b = make(p);
                std::vector<double> got(x.size());
                const std::vector<double> head(x.begin(), x.begin() + cut), tail(x.begin() + cut, x.end());
                std::vector<double> g1(head.size()), g2(tail.size());
                batch(a, head, g1);
                bool ok = same(a, [&] {
                    auto t = make(p);
                    by_step(t, head, step);
                    return t;
                }());
                batch(a, tail, g2);
                std::copy(g1.begin(), g1.end(), got.begin());
                std::copy(g2.begin(), g2.end(), got.begin() + cut);
                const auto want = by_step(b, x, step);
                ok = ok && qx::test::all_same(got, want) && same(a, b) && same_future(a, b, step);
                if (!ok)
                    std::fprintf(stderr, "  %s(%llu): n=%zu cut=%zu\n", name, (unsigned long long)p, x.size(), cut);
                QX_CHECK(ok);
            }
}

void rvi_volatility(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    series_against_step(
        "RVIVolatility", [](std::uint64_t p) { return rvi_volatility_state_new(p).value(); },
        [](RviVolatilityState& s, const std::vector<double>& x, std::vector<double>& o) {
            rvi_volatility_batch(s, x, o);
        },
        [](RviVolatilityState& s, double v) { return rvi_volatility_update(s, v); }, same_rvi, {2, 3, 10, 300});
}

void ulcer_index(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    series_against_step(
        "UlcerIndex", [](std::uint64_t p) { return ulcer_index_state_new(p).value(); },
        [](UlcerIndexState& s, const std::vector<double>& x, std::vector<double>& o) { ulcer_index_batch(s, x, o); },
        [](UlcerIndexState& s, double v) { return ulcer_index_update(s, v); }, same_ulcer, {1, 2, 3, 14, 300});
}

// The return windows' batches take their returns a run of prices at a time:
// the series' zeros, negative values and gaps end runs, its huge and
// subnormal values give quotients beyond the normal doubles, its flat
// stretches zero returns.
void realized_volatility(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    series_against_step(
        "RealizedVolatility", [](std::uint64_t p) { return realized_volatility_state_new(p).value(); },
        [](RealizedVolatilityState& s, const std::vector<double>& x, std::vector<double>& o) {
            realized_volatility_batch(s, x, o);
        },
        [](RealizedVolatilityState& s, double v) { return realized_volatility_update(s, v); }, same_realized,
        {1, 2, 3, 20, 300});
}

void bipower_variation(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    series_against_step(
        "BipowerVariation", [](std::uint64_t p) { return bipower_variation_state_new(p).value(); },
        [](BipowerVariationState& s, const std::vector<double>& x, std::vector<double>& o) {
            bipower_variation_batch(s, x, o);
        },
        [](BipowerVariationState& s, double v) { return bipower_variation_update(s, v); }, same_returns,
        {2, 3, 20, 300});
}

// Qstick: bodies that overflow to an infinity are skipped by the average (a
// row without a value, not a bad candle); a non-finite price ends the batch
// with the rows before it applied.
void qstick(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const auto msg = [](const Status& st) -> const char* {
        return st.failed() ? std::get<CoreError>(st.failure()).message : nullptr;
    };
    for (std::size_t n : {0, 1, 2, 9, 10, 11, 2047, 2048, 2049, 4100})
        for (std::size_t bad : {std::size_t{0}, std::size_t{5}, std::size_t{2048}, std::size_t{4099}, n}) {
            std::vector<double> o = series(n, n + 7), c = series(n, n + 8);
            // Overflowing bodies: close - open = +-inf from finite prices.
            for (std::size_t i = 3; i < n; i += 401) {
                c[i] = BIG;
                o[i] = -BIG;
            }
            if (bad < n) c[bad] = (bad % 2) ? NaN : -INF;
            for (std::uint64_t p : {1, 10, 300})
                for (std::size_t cut : cuts(n)) {
                    QstickState a = qstick_state_new(p).value(), b = a;
                    std::vector<double> got(n), want(n, NO_VALUE);
                    const char* mg = msg(qstick_batch(a, std::span(o).first(cut), std::span(c).first(cut),
                                                      std::span(got).first(cut)));
                    if (!mg)
                        mg = msg(qstick_batch(a, std::span(o).subspan(cut), std::span(c).subspan(cut),
                                              std::span(got).subspan(cut)));
                    const char* mw = nullptr;
                    std::size_t rows = n;
                    for (std::size_t i = 0; i < n; ++i) {
                        if (!is_finite(o[i]) || !is_finite(c[i])) {
                            mw = candle_msg::PRICES_FINITE;
                            rows = i;
                            break;
                        }
                        const auto r = qstick_update(b, Candle{o[i], o[i], o[i], c[i], 0.0, 0});
                        want[i] = r ? *r : NO_VALUE;
                    }
                    bool ok = (mg == mw || (mg && mw && std::strcmp(mg, mw) == 0));
                    for (std::size_t i = 0; ok && i < rows; ++i) ok = same_bits(got[i], want[i]);
                    const SmaState &sa = a.average, &sb = b.average;
                    ok = ok && sa.head == sb.head && sa.filled == sb.filled && same_bits(sa.sum, sb.sum) &&
                         sa.since_resum == sb.since_resum;
                    for (std::size_t k = 0; ok && k < sa.ring.size(); ++k)
                        ok = k >= sa.filled || same_bits(sa.ring[k], sb.ring[k]);
                    const auto more = series(300, 5);
                    for (std::size_t i = 0; ok && i + 1 < more.size(); ++i) {
                        const Candle cd{more[i], BIG, -BIG, more[i + 1], 0.0, 0};
                        ok = same_opt(qstick_update(a, cd), qstick_update(b, cd));
                    }
                    if (!ok)
                        std::fprintf(stderr, "  Qstick(%llu): n=%zu bad=%zu cut=%zu\n", (unsigned long long)p, n, bad,
                                     cut);
                    QX_CHECK(ok);
                }
        }
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        qstick(level);
        rvi_volatility(level);
        ulcer_index(level);
        realized_volatility(level);
        bipower_variation(level);
    }
    QX_TEST_MAIN_END();
}
