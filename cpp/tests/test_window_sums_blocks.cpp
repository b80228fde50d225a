// Native tests of the volatility batch routes. The block routes of the
// dispersion window (StdDev's and BollingerBands' exact batches): rows and
// state bit for bit the per-value step, for windows re-centred ahead and
// windows too long for that, inputs cut at and around the block edges,
// non-finite values anywhere in a block (also a whole block of them), sums
// that overflow, and states carried in from the step or from an earlier
// batch; and on near-flat inputs, where the residue rule rebuilds out of
// rhythm and blocks are taken again row by row, the same for StdDev, the
// bands, %b and RVIVolatility (whose rows carry their own chain). The column batches of NATR and ChaikinVolatility: rows, state and
// error against the candle step, with a failing candle at, before and after
// the seed row and mid-input. Every route runs at every processor level.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "check.hpp"
#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/base/rvi_volatility.hpp"
#include "indicators/base/std_dev.hpp"
#include "indicators/volatility/bollinger.hpp"
#include "indicators/volatility/chaikin_volatility.hpp"
#include "indicators/volatility/natr.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;
using qx::test::walk;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// Inputs of a given length: a walk at a scale, with NaN/inf sprinkled in
// (`gaps`), a run of non-finite values longer than a block from `hole` on,
// and values near the largest double where `huge`.
std::vector<double> input(std::size_t n, std::uint64_t seed, double scale, bool gaps, std::size_t hole, bool huge) {
    auto x = walk(n, seed, 0.0, 1.0);
    for (auto& v : x) v *= scale;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t h = (i * 2654435761u + seed) % 97;
        if (gaps && h == 3) x[i] = NO_VALUE;
        if (gaps && h == 5) x[i] = (i & 1) ? INF : -INF;
        if (huge && h % 7 == 1) x[i] = (i & 1) ? 1.7e308 : -1.7e308;
        if (h == 11) x[i] = (i & 2) ? 0.0 : -0.0;
    }
    for (std::size_t i = hole; i < n && i < hole + 300; ++i) x[i] = (i % 3 == 0) ? INF : NO_VALUE;
    return x;
}

// The residue rule's count and floors (a NaN count is one).
bool same_residue(const CarriedResidue& a, const CarriedResidue& b) {
    return same_bits(a.carried2, b.carried2) && same_bits(a.floor2, b.floor2);
}

bool same_stddev(const StdDevState& a, const StdDevState& b) {
    if (!same_residue(a.residue, b.residue)) return false;
    if (a.values.size() != b.values.size() || a.since_recentre != b.since_recentre ||
        a.pivot.has_value() != b.pivot.has_value() || a.value.has_value() != b.value.has_value())
        return false;
    if (a.pivot && !same_bits(*a.pivot, *b.pivot)) return false;
    if (a.value && !same_bits(*a.value, *b.value)) return false;
    if (!same_bits(a.dev_sum, b.dev_sum) || !same_bits(a.dev_sq_sum, b.dev_sq_sum)) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!same_bits(a.values[i], b.values[i])) return false;
    return true;
}

bool same_bands(const BollingerState& a, const BollingerState& b) {
    if (!same_residue(a.residue, b.residue)) return false;
    if (a.head != b.head || a.filled != b.filled || a.has_pivot != b.has_pivot ||
        a.since_recentre != b.since_recentre || !same_bits(a.pivot, b.pivot) || !same_bits(a.dev_sum, b.dev_sum) ||
        !same_bits(a.dev_sq_sum, b.dev_sq_sum))
        return false;
    for (std::size_t i = 0; i < a.filled; ++i)
        if (!same_bits(a.ring[(a.head + i) % a.period], b.ring[(b.head + i) % b.period])) return false;
    return true;
}

struct StdDevCase {
    using State = StdDevState;
    static constexpr std::size_t W = 1;
    static State fresh(std::uint64_t p) { return std::move(stddev_state_new(p)).value(); }
    static void step(State& s, double x, double* o) {
        const auto v = stddev_update(s, x);
        o[0] = v ? *v : NO_VALUE;
    }
    static void batch(State& s, const double* x, std::size_t n, double* o) {
        stddev_batch(s, std::span<const double>(x, n), std::span<double>(o, n));
    }
    static bool same(const State& a, const State& b) { return same_stddev(a, b); }
};

struct BandsCase {
    using State = BollingerState;
    static constexpr std::size_t W = 4;
    static State fresh(std::uint64_t p) { return std::move(bollinger_state_new(p, 2.0)).value(); }
    static void step(State& s, double x, double* o) {
        const auto v = bollinger_update(s, x);
        for (std::size_t j = 0; j < 4; ++j) o[j] = v ? (*v)[j] : NO_VALUE;
    }
    static void batch(State& s, const double* x, std::size_t n, double* o) {
        bollinger_batch(s, std::span<const double>(x, n), Rows<4>{std::span<double>(o, 4 * n)});
    }
    static bool same(const State& a, const State& b) { return same_bands(a, b); }
};

// %b: the bands' window with rows that read the input besides.
struct PercentBCase {
    using State = BollingerState;
    static constexpr std::size_t W = 1;
    static State fresh(std::uint64_t p) { return std::move(bollinger_state_new(p, 2.0)).value(); }
    static void step(State& s, double x, double* o) {
        std::optional<double> last;
        percent_b_rows(s, last, std::span<const double>(&x, 1), std::span<double>(o, 1));
    }
    static void batch(State& s, const double* x, std::size_t n, double* o) {
        std::optional<double> last;
        percent_b_rows(s, last, std::span<const double>(x, n), std::span<double>(o, n));
    }
    static bool same(const State& a, const State& b) { return same_bands(a, b); }
};

// RVIVolatility: rows that carry their averages from row to row.
bool same_opt(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
struct RviCase {
    using State = RviVolatilityState;
    static constexpr std::size_t W = 1;
    static State fresh(std::uint64_t p) { return std::move(rvi_volatility_state_new(p)).value(); }
    static void step(State& s, double x, double* o) {
        const auto v = rvi_volatility_update(s, x);
        o[0] = v ? *v : NO_VALUE;
    }
    static void batch(State& s, const double* x, std::size_t n, double* o) {
        rvi_volatility_batch(s, std::span<const double>(x, n), std::span<double>(o, n));
    }
    static bool same(const State& a, const State& b) {
        return same_stddev(a.window, b.window) && same_opt(a.prev_close, b.prev_close) &&
               same_opt(a.up_avg, b.up_avg) && same_opt(a.down_avg, b.down_avg) && same_opt(a.value, b.value) &&
               a.up_seed == b.up_seed && a.down_seed == b.down_seed;
    }
};

// The batch over `in`, cut at `cuts`, against the step value by value, from a
// state that has first taken `lead` values through the step.
template <class C>
void check_case(std::uint64_t p, const std::vector<double>& in, const std::vector<std::size_t>& cuts,
                const std::vector<double>& lead) {
    typename C::State a = C::fresh(p), b = C::fresh(p);
    std::vector<double> sink(C::W);
    for (double v : lead) {
        C::step(a, v, sink.data());
        C::step(b, v, sink.data());
    }
    std::vector<double> want(C::W * in.size()), got(C::W * in.size(), 12345.0);
    for (std::size_t i = 0; i < in.size(); ++i) C::step(a, in[i], want.data() + C::W * i);
    std::size_t from = 0;
    for (std::size_t c : cuts) {
        if (c < from || c > in.size()) continue;
        C::batch(b, in.data() + from, c - from, got.data() + C::W * from);
        from = c;
    }
    C::batch(b, in.data() + from, in.size() - from, got.data() + C::W * from);
    QX_CHECK(all_same(want, got));
    QX_CHECK(C::same(a, b));
    // The states go on alike.
    std::vector<double> wa(C::W), wb(C::W);
    C::step(a, 0.75, wa.data());
    C::step(b, 0.75, wb.data());
    QX_CHECK(all_same(wa, wb));
}

template <class C>
void blocks_match_step() {
    // 1 .. 256 are re-centred ahead; 257 and 300 through the ring.
    for (std::uint64_t p : {1u, 2u, 3u, 7u, 20u, 127u, 128u, 129u, 256u, 257u, 300u}) {
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(p), std::size_t(p + 1),
                              std::size_t(p + 127), std::size_t(p + 128), std::size_t(p + 129),
                              std::size_t(p + 256), std::size_t(p + 257), std::size_t(5 * p + 1000)}) {
            const std::size_t hole = n > 400 ? n / 2 : n;
            for (int variant = 0; variant < 4; ++variant) {
                const double scale = variant == 1 ? 1e300 : variant == 2 ? 1e-300 : 1.0;
                const auto in = input(n, 7 * p + n + variant, scale, variant != 0, hole, variant == 3);
                const std::size_t e = p;  // where the window fills from fresh
                check_case<C>(p, in, {}, {});
                check_case<C>(p, in, {e - 1, e + 128, e + 129, e + 257}, {});
                check_case<C>(p, in, {1, n / 3, n / 2 + 1}, walk(p + 3, p, 50.0, 2.0));
                check_case<C>(p, in, {}, walk(p / 2, p + 1, -5.0, 1.0));
            }
        }
    }
}

// Candle columns: a walk with high/low around the close, zero closes, ranges
// that overflow (finite prices 1.7e308 apart), and one failing row at `bad`
// of the given kind (0: NaN high, 1: low above high, 2: close above high).
struct Cols {
    std::vector<double> h, l, c;
};
Cols candles(std::size_t n, std::uint64_t seed, std::size_t bad, int kind) {
    Cols k;
    const auto w = walk(n, seed, 100.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = 0.5 + static_cast<double>((i * 7 + seed) % 5);
        double c = w[i], h = c + r, l = c - 0.5 * r;
        if ((i + seed) % 31 == 4) c = 0.0, h = h > 0.0 ? h : 0.0, l = l < 0.0 ? l : 0.0;
        if ((i + seed) % 53 == 9) h = 1.7e308, l = -1.7e308, c = 1.0;
        k.h.push_back(h), k.l.push_back(l), k.c.push_back(c);
    }
    if (bad < n) {
        if (kind == 0) k.h[bad] = NO_VALUE;
        if (kind == 1) k.l[bad] = k.h[bad] + 1.0;
        if (kind == 2) k.c[bad] = k.h[bad] + 1.0;
    }
    return k;
}

bool same_status(const Status& a, const Status& b) {
    if (a.failed() != b.failed()) return false;
    if (!a.failed()) return true;
    const auto* ea = std::get_if<CoreError>(&a.failure());
    const auto* eb = std::get_if<CoreError>(&b.failure());
    return ea && eb && ea->kind == eb->kind && std::string(ea->message) == std::string(eb->message);
}

// The candle step over the columns until the first failing candle, the rows
// it gives, and that candle's error.
template <class State, class Step>
Status by_step(State& s, const Cols& k, std::size_t lo, std::size_t hi, bool close_at_low, std::vector<double>& out,
               Step step) {
    for (std::size_t i = lo; i < hi; ++i) {
        const double c = close_at_low ? k.l[i] : k.c[i];
        const double o = c;
        if (const char* m = candle_problem(o, k.h[i], k.l[i], c, 0.0)) return CoreError::invalid_candle(m);
        const auto v = step(s, Candle{o, k.h[i], k.l[i], c, 0.0, 0});
        out[i] = v ? *v : NO_VALUE;
    }
    return Status::ok();
}

void column_batches_match_step() {
    for (std::uint64_t p : {1u, 2u, 14u}) {
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(p), std::size_t(3 * p + 5),
                              std::size_t(700)}) {
            for (std::size_t bad : {n, std::size_t(0), std::size_t(p - 1), std::size_t(p), n / 2}) {
                for (int kind = 0; kind < 3; ++kind) {
                    const Cols k = candles(n, 3 * p + n + bad, bad, kind);
                    for (std::size_t cut : {std::size_t(0), std::size_t(1), n / 3}) {
                        if (cut > n) continue;
                        // NATR
                        NatrState a = std::move(natr_state_new(p)).value(), b = a;
                        std::vector<double> want(n, 7.0), got(n, 7.0);
                        Status sw = by_step(a, k, 0, cut, false, want, natr_update);
                        if (!sw.failed()) sw = by_step(a, k, cut, n, false, want, natr_update);
                        const auto sp = [&](std::size_t b0, std::size_t e0) {
                            return natr_column_batch(
                                b, std::span<const double>(k.h).subspan(b0, e0 - b0),
                                std::span<const double>(k.l).subspan(b0, e0 - b0),
                                std::span<const double>(k.c).subspan(b0, e0 - b0),
                                std::span<double>(got).subspan(b0, e0 - b0));
                        };
                        Status sg = sp(0, cut);
                        if (!sg.failed()) sg = sp(cut, n);
                        QX_CHECK(same_status(sw, sg));
                        const std::size_t upto = bad < n ? bad : n;
                        QX_CHECK(all_same(std::vector<double>(want.begin(), want.begin() + upto),
                                          std::vector<double>(got.begin(), got.begin() + upto)));
                        QX_CHECK(a.last_value.has_value() == b.last_value.has_value());
                        if (a.last_value && b.last_value) QX_CHECK(same_bits(*a.last_value, *b.last_value));
                        const auto na = natr_update(a, Candle{100.0, 101.0, 99.0, 100.0, 0.0, 0});
                        const auto nb = natr_update(b, Candle{100.0, 101.0, 99.0, 100.0, 0.0, 0});
                        QX_CHECK(na.has_value() == nb.has_value() && (!na || same_bits(*na, *nb)));
                        // ChaikinVolatility, the averaging period p and a rate-of-change period p + 1.
                        ChaikinVolatilityState ca = std::move(chaikin_volatility_state_new(p, p + 1)).value();
                        ChaikinVolatilityState cb = std::move(chaikin_volatility_state_new(p, p + 1)).value();
                        std::vector<double> cw(n, 7.0), cg(n, 7.0);
                        Status tw = by_step(ca, k, 0, cut, true, cw, chaikin_volatility_update_candle);
                        if (!tw.failed()) tw = by_step(ca, k, cut, n, true, cw, chaikin_volatility_update_candle);
                        const auto cp = [&](std::size_t b0, std::size_t e0) {
                            return chaikin_volatility_column_batch(
                                cb, std::span<const double>(k.h).subspan(b0, e0 - b0),
                                std::span<const double>(k.l).subspan(b0, e0 - b0),
                                std::span<double>(cg).subspan(b0, e0 - b0));
                        };
                        Status tg = cp(0, cut);
                        if (!tg.failed()) tg = cp(cut, n);
                        QX_CHECK(same_status(tw, tg));
                        const bool hl_bad = bad < n && kind != 2;  // the close plays no part
                        const std::size_t cupto = hl_bad ? bad : n;
                        QX_CHECK(all_same(std::vector<double>(cw.begin(), cw.begin() + cupto),
                                          std::vector<double>(cg.begin(), cg.begin() + cupto)));
                        const auto va = chaikin_volatility_update(ca, 103.0, 98.0);
                        const auto vb = chaikin_volatility_update(cb, 103.0, 98.0);
                        QX_CHECK(va.has_value() == vb.has_value() && (!va || same_bits(*va, *vb)));
                        QX_CHECK(same_bits(ca.ema.value, cb.ema.value) && ca.roc_window.size() == cb.roc_window.size());
                    }
                }
            }
        }
    }
}

void at_every_level() {
    for (SimdLevel lvl : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lvl);
        blocks_match_step<StdDevCase>();
        blocks_match_step<BandsCase>();
        column_batches_match_step();
    }
}

// Near-flat inputs for windows of p values: a walk whose level falls by
// orders of magnitude, with flat runs a little shorter and longer than the
// window, a stretch of values an ulp apart, and prints of 0, 1e-300, 5e-324
// and 1e300 within a walk: windows narrow far below the terms their sums
// carried, and the residue rule rebuilds out of rhythm; blocks taken in
// segments fall short of their bound and are taken again.
std::vector<double> near_flat(std::size_t n, std::uint64_t seed, std::size_t p) {
    auto x = walk(n, seed, 0.0, 0.01);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::exp(x[i] - 4e-3 * static_cast<double>(i)) * 100.0;
    std::size_t i = 17;
    for (std::size_t run : {p - 1, p, p + 1, 2 * p + 3, std::size_t(300), std::size_t(3)}) {
        for (std::size_t k = i; k < n && k < i + run; ++k) x[k] = x[i];
        i += run + 150 + (seed % 37);
    }
    for (std::size_t k = i; k < n && k < i + 3 * p; ++k) x[k] = std::nextafter(x[i], INF) * ((k & 1) ? 1.0 : 0.0) +
                                                              x[i] * ((k & 1) ? 0.0 : 1.0);
    const double prints[] = {0.0, 1e-300, 5e-324, 1e300};
    for (std::size_t k = 0; k < 4; ++k)
        if (i + 400 + 300 * k < n) x[i + 400 + 300 * k] = prints[k];
    return x;
}

// A walk of 1 % steps that quiets down in stages, each stage's steps 2^-1/4
// of the last: windows pass through every ratio between the squares their
// sums carried and their central sum, the rule's 2^19 among them, in small
// steps (the blocks' bound is tested there, where it is closest).
std::vector<double> quieting(std::size_t n, std::uint64_t seed, std::size_t p) {
    auto z = walk(n, seed, 0.0, 1.0);
    std::vector<double> x(n);
    double level = 100.0, step = 0.01;
    const std::size_t stage = 2 * p + 11;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % (8 * stage) == 0) step = 0.01;
        else if (i % stage == 0) step *= 0.8408964152537145;  // 2^-1/4
        const double d = i ? z[i] - z[i - 1] : 0.0;
        level *= 1.0 + step * d;
        x[i] = level;
    }
    return x;
}

template <class C>
void near_flat_matches_step() {
    for (std::uint64_t p : {2u, 3u, 4u, 7u, 20u, 127u, 128u, 129u, 200u, 256u}) {
        for (std::size_t n : {std::size_t(p + 200), std::size_t(3000)}) {
            const auto in = near_flat(n, p + n, p);
            check_case<C>(p, in, {}, {});
            check_case<C>(p, in, {p + 5, p + 133, n / 2, n / 2 + 1}, {});
            check_case<C>(p, in, {1, n / 3}, near_flat(p + 40, p, p));
            // Non-finite values here and there: the windows blocks start
            // from hold values from before them.
            auto gaps = in;
            for (std::size_t i = 5; i < n; i += 97 + p) gaps[i] = (i & 1) ? NO_VALUE : -INF;
            check_case<C>(p, gaps, {}, {});
            check_case<C>(p, gaps, {2, n / 2}, {});
        }
        const auto quiet = quieting(40 * (2 * p + 11), p, p);
        check_case<C>(p, quiet, {}, {});
        check_case<C>(p, quiet, {p + 7, quiet.size() / 2}, {});
    }
}

void near_flat_at_every_level() {
    for (SimdLevel lvl : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lvl);
        near_flat_matches_step<StdDevCase>();
        near_flat_matches_step<BandsCase>();
        near_flat_matches_step<PercentBCase>();
        near_flat_matches_step<RviCase>();
    }
}

// The window's variance of a flat run is not above zero: 0.0 in both routes,
// including the rows of the packed pairs.
void flat_runs_give_zero() {
    std::vector<double> in(700, 3.0);
    for (std::size_t i = 350; i < 700; ++i) in[i] = -1e-300;
    StdDevState s = StdDevCase::fresh(20);
    std::vector<double> out(in.size());
    stddev_batch(s, in, out);
    for (std::size_t i = 19; i < in.size(); ++i)
        if (i < 350 || i >= 369) QX_CHECK(same_bits(out[i], 0.0));
}

}  // namespace

int main() {
    at_every_level();
    near_flat_at_every_level();
    flat_runs_give_zero();
    QX_TEST_MAIN_END();
}
