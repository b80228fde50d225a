// Exact and vector batch paths of the core averages, at every processor level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "check.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/dema_tema.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/moving_averages/hma.hpp"
#include "indicators/moving_averages/ma_by_type.hpp"
#include "indicators/base/smma.hpp"
#include "indicators/moving_averages/trima.hpp"
#include "indicators/base/wma.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;
using qx::test::walk;

namespace {

// Runs `step` over the inputs on its own copy of the state (taken by value, so the caller's
// prototype is untouched) and stores each value, or NO_VALUE on rows where the step yields none;
// check_exact uses this as the reference series.
template <class S, class Step>
std::vector<double> by_steps(S s, const std::vector<double>& in, Step step) {
    std::vector<double> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto v = step(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    return out;
}

// Fast rows: NaN exactly where the exact rows are NaN, otherwise within
// rel * scale (scale: the magnitude of the data).
bool close_rows(const std::vector<double>& fast, const std::vector<double>& exact, double tol) {
    // Stops and prints at the first bad row. `tol` is used as an absolute bound. The NaN pattern
    // is checked first, and the negated `<=` makes a NaN difference such as inf minus inf count as
    // a failure. The loop runs over `fast`, so `exact` must be at least as long.
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (std::isnan(exact[i]) != std::isnan(fast[i])) {
            std::fprintf(stderr, "  row %zu: NaN mismatch %.17g vs %.17g\n", i, fast[i], exact[i]);
            return false;
        }
        if (!std::isnan(exact[i]) && !(std::fabs(fast[i] - exact[i]) <= tol)) {
            std::fprintf(stderr, "  row %zu: %.17g vs %.17g\n", i, fast[i], exact[i]);
            return false;
        }
    }
    return true;
}

// Runs `fast` at each level the processor has; checks it against the exact
// batch, the continuation by `update`, and returns the per-level outputs.
template <class S, class Exact, class Fast, class Step>
std::vector<std::vector<double>> check_fast(const char* what, const S& proto, const std::vector<double>& in,
                                            Exact exact, Fast fast, Step step, double tol) {
    // The exact batch runs once, on its own copy `ex`, before the level loop; each level then
    // starts the fast batch from a fresh copy of `proto`.
    std::vector<std::vector<double>> per_level;
    S ex = proto;
    std::vector<double> want(in.size());
    exact(ex, std::span<const double>(in), std::span<double>(want));
    // These 300 extra inputs are fed after the batch to both the fast path's state and the exact
    // path's state.
    const std::vector<double> more = walk(300, 99, in.back(), 1.0);
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        S st = proto;
        std::vector<double> got(in.size());
        fast(st, std::span<const double>(in), std::span<double>(got));
        if (!close_rows(got, want, tol)) {
            std::fprintf(stderr, "%s: fast vs exact at level %d\n", what, static_cast<int>(lv));
            ++qx::test::failures;
        }
        // update continues the stream.
        S cont = ex;
        for (double x : more) {
            auto a = step(st, x);
            auto b = step(cont, x);
            if (a.has_value() != b.has_value() || (a && !(std::fabs(*a - *b) <= tol))) {
                std::fprintf(stderr, "%s: update after fast at level %d\n", what, static_cast<int>(lv));
                ++qx::test::failures;
                break;
            }
        }
        // Kept even when the level failed, so callers can still compare levels with all_same.
        per_level.push_back(got);
    }
    return per_level;
}

// Cases where the fast batch must give exactly the exact batch's doubles: input one row short of
// `warm`, a NaN, a value above 1e100, and a state that has already taken a step. `base` has warm +
// 700 rows, so rows 600 and 650 exist for every `warm`.
template <class S, class Exact, class Fast>
void check_fallbacks(const char* what, const S& proto, std::size_t warm, Exact exact, Fast fast,
                     void (*touch)(S&)) {
    std::vector<double> base = walk(warm + 700, 5, 100.0, 1.0);
    auto same = [&](const S& start, const std::vector<double>& in, const char* why) {
        S a = start, b = start;
        std::vector<double> oa(in.size()), ob(in.size());
        exact(a, std::span<const double>(in), std::span<double>(oa));
        fast(b, std::span<const double>(in), std::span<double>(ob));
        if (!all_same(oa, ob)) {
            std::fprintf(stderr, "%s: fallback (%s) differs from batch\n", what, why);
            ++qx::test::failures;
        }
    };
    // For warm = 1 this slice is empty, so the empty batch is checked too.
    same(proto, std::vector<double>(base.begin(), base.begin() + (warm - 1)), "short input");
    std::vector<double> nan_in = base;
    nan_in[600] = std::nan("");
    same(proto, nan_in, "NaN");
    std::vector<double> big = base;
    big[650] = 1.0000000000000002e100;
    same(proto, big, "above 1e100");
    S used = proto;
    // `touch` feeds one step, so `used` is no longer fresh.
    touch(used);
    same(used, base, "not fresh");
}

// The batch must match the step-by-step series bit for bit. It runs on `t` so that `s` stays the
// unstepped prototype.
template <class S, class Exact, class Step>
void check_exact(const char* what, S s, const std::vector<double>& in, Exact exact, Step step) {
    std::vector<double> want = by_steps(s, in, step);
    std::vector<double> got(in.size());
    S t = s;
    exact(t, std::span<const double>(in), std::span<double>(got));
    if (!all_same(got, want)) {
        std::fprintf(stderr, "%s: batch differs from the step\n", what);
        ++qx::test::failures;
    }
}

// The fast batch at every level over a walk with huge prints (both signs, one
// in the first window): from each row whose window holds none, the row a
// fresh state fed that window gives (1e-9 of the window's scale), and the
// same doubles at every level. A print leaving starts the kernels' sums again.
template <class S, class Fast, class Step>
void check_fast_after_prints(const char* what, const S& proto, std::size_t window, Fast fast, Step step) {
    // Prints of magnitude 1.72e15 alternate in sign at rows 2, window+40, window+41 and
    // 20*window+300. For window = 1 that is +, -, +, - at rows 2, 41, 42 and 320, the middle two
    // neighbouring.
    std::vector<double> in = walk(40 * window + 600, 13, 100.42, 0.5);
    const std::vector<std::size_t> prints = {2, window + 40, window + 41, 20 * window + 300};
    for (std::size_t k = 0; k < prints.size(); ++k) in[prints[k]] = (k % 2 ? -1.0 : 1.0) * 1.72e15;
    std::vector<std::vector<double>> per_level;
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        S st = proto;
        std::vector<double> got(in.size());
        fast(st, std::span<const double>(in), std::span<double>(got));
        per_level.push_back(got);
    }
    // Every level must give the same doubles as the first level, even after the prints.
    for (std::size_t k = 1; k < per_level.size(); ++k) QX_CHECK(all_same(per_level[0], per_level[k]));
    // A row counts only if its whole window is under 1e6 in magnitude. The reference is the last
    // value of a fresh state fed only that window. The tolerance is 1e-9 times the window's
    // largest magnitude, floored at 1, so a window of prices near 100 allows about 1e-7. Checking
    // stops at the first failure.
    for (std::size_t i = window - 1; i < in.size(); ++i) {
        bool clean = true;
        double scale = 1.0;
        for (std::size_t j = i + 1 - window; j <= i; ++j) {
            clean = clean && std::fabs(in[j]) < 1e6;
            scale = std::max(scale, std::fabs(in[j]));
        }
        if (!clean) continue;
        S fresh = proto;
        std::optional<double> want;
        for (std::size_t j = i + 1 - window; j <= i; ++j) want = step(fresh, in[j]);
        if (!want || !(std::fabs(per_level[0][i] - *want) <= 1e-9 * scale)) {
            std::fprintf(stderr, "%s: row %zu after a print: %.17g vs %.17g\n", what, i, per_level[0][i],
                         want ? *want : NO_VALUE);
            ++qx::test::failures;
            return;
        }
    }
}

void test_ema() {
    for (std::uint64_t p : {1u, 2u, 3u, 9u, 20u, 200u}) {
        const EmaState proto = EmaState::with_period(p);
        // The same walk serves every period.
        auto in = walk(5000, 11, 1000.0, 3.0);
        check_exact("ema", proto, in, ema_batch, ema_update);
        auto withnan = in;
        withnan[5] = std::nan("");
        withnan[300] = INFINITY;
        check_exact("ema nan", proto, withnan, ema_batch, ema_update);
        // Gaps in a later block and at the seed's last row; the state left
        // behind must be the step's too, so a continuation agrees.
        auto late = in;
        // Row p-1 is the last row of the seed, so the gap lands where the seed would complete.
        late[p - 1] = -INFINITY;
        late[2500] = std::nan("");
        late[4096] = INFINITY;
        check_exact("ema late gaps", proto, late, ema_batch, ema_update);
        // Runs batch and steps over the same gapped input, then 40 more steps each; matching bits
        // show the batch left the same state as the steps.
        EmaState viab = proto, vias = proto;
        std::vector<double> olate(late.size());
        ema_batch(viab, late, olate);
        for (double v : late) ema_update(vias, v);
        for (int k = 0; k < 40; ++k) {
            const auto x = ema_update(viab, 1000.0 + k), y = ema_update(vias, 1000.0 + k);
            QX_CHECK(x.has_value() == y.has_value() && (!x || same_bits(*x, *y)));
        }
        // Since all levels must agree, a level-dependent sum order would show up here as well as
        // in the tolerance check.
        auto lv = check_fast("ema", proto, in, ema_batch, ema_batch_fast, ema_update, 1e-9);
        for (std::size_t k = 1; k < lv.size(); ++k) QX_CHECK(all_same(lv[0], lv[k]));
        // The seed row is exact.
        EmaState a = proto, b = proto;
        std::vector<double> oa(in.size()), ob(in.size());
        ema_batch(a, in, oa);
        ema_batch_fast(b, in, ob);
        // Row p-1 is the first output, the seed's mean, and it must carry identical bits on both
        // paths. The state's seed fields must match too.
        QX_CHECK(same_bits(oa[p - 1], ob[p - 1]));
        QX_CHECK(b.seeded && b.seed_count == p && same_bits(a.seed_sum, b.seed_sum));
        check_fallbacks<EmaState>("ema", proto, p, ema_batch, ema_batch_fast,
                                  [](EmaState& s) { ema_update(s, 1.0); });
    }
    // Period 1 gives the input back on both paths.
    EmaState one = EmaState::with_period(1);
    std::vector<double> in = walk(100, 3, 0.0, 1.0), out(100);
    ema_batch_fast(one, in, out);
    QX_CHECK(all_same(in, out));
    // A short fresh batch keeps the partial seed.
    EmaState e = EmaState::with_period(5);
    // Two of five seed inputs: the count is 2 and the sum is 1 + 2 = 3, with no value yet.
    std::vector<double> two = {1.0, 2.0}, o2(2);
    ema_batch(e, two, o2);
    QX_CHECK(e.seed_count == 2 && !e.seeded && e.seed_sum == 3.0);
}

void test_wma() {
    for (std::uint64_t p : {1u, 2u, 3u, 4u, 7u, 8u, 12u, 30u, 101u}) {
        const WmaState proto = wma_state_new(p).value();
        // 40 windows plus 517 rows, so the length is not a multiple of any vector width.
        auto in = walk(40 * p + 517, 21, 500.0, 2.0);
        check_exact("wma", proto, in, wma_batch, wma_update);
        auto withnan = in;
        withnan[3] = std::nan("");
        withnan[17 * p] = -INFINITY;
        check_exact("wma nan", proto, withnan, wma_batch, wma_update);
        auto lv = check_fast("wma", proto, in, wma_batch, wma_batch_fast, wma_update, 1e-9);
        for (std::size_t k = 1; k < lv.size(); ++k) QX_CHECK(all_same(lv[0], lv[k]));
        check_fallbacks<WmaState>("wma", proto, p, wma_batch, wma_batch_fast,
                                  [](WmaState& s) { wma_update(s, 1.0); });
        // After the fast path: the state of a fresh window fed the last p inputs.
        WmaState f = proto, r = proto;
        std::vector<double> out(in.size());
        wma_batch_fast(f, in, out);
        for (std::size_t i = in.size() - p; i < in.size(); ++i) wma_update(r, in[i]);
        QX_CHECK(f.head == r.head && f.filled == p && f.wraps == 0 && same_bits(f.sum, r.sum) &&
                 same_bits(f.weighted_sum, r.weighted_sum));
        // The `window` passed here is the period, the span of one WMA value.
        check_fast_after_prints("wma", proto, p, wma_batch_fast, wma_update);
    }
    // The first exact recomputation of WMA(2) falls on the 34th input.
    WmaState w = wma_state_new(2).value();
    // The counter reads 15 after 33 inputs, and the 34th input sets it back to 0.
    for (int i = 0; i < 33; ++i) wma_update(w, 1.0 + i);
    QX_CHECK(w.wraps == 15);
    wma_update(w, 34.0);
    QX_CHECK(w.wraps == 0);
}

void test_smma() {
    for (std::uint64_t p : {1u, 2u, 3u, 14u, 50u}) {
        const SmmaState proto = smma_state_new(p).value();
        auto in = walk(3000, 31, 100.0, 1.0);
        auto lv = check_fast("smma", proto, in, smma_batch, smma_batch_fast, smma_update, 1e-9);
        for (std::size_t k = 1; k < lv.size(); ++k) QX_CHECK(all_same(lv[0], lv[k]));
        check_fallbacks<SmmaState>("smma", proto, p, smma_batch, smma_batch_fast,
                                   [](SmmaState& s) { smma_update(s, 1.0); });
    }
    // A fast batch of exactly one seed leaves the seed the step would have.
    SmmaState s = smma_state_new(3).value();
    // The three inputs fill the period-3 seed exactly, so the sum is 3 + 6 + 9 = 18.
    std::vector<double> in = {3.0, 6.0, 9.0}, out(3);
    smma_batch_fast(s, in, out);
    QX_CHECK(s.seed_count == 3 && s.seed_sum == 18.0);
}

void test_dema_tema() {
    for (std::uint64_t p : {1u, 2u, 3u, 10u, 40u}) {
        const DemaState dp = dema_state_new(p).value();
        const TemaState tp = tema_state_new(p).value();
        auto in = walk(4000, 41, 100.0, 1.0);
        auto ld = check_fast("dema", dp, in, dema_batch, dema_batch_fast, dema_update, 1e-9);
        for (std::size_t k = 1; k < ld.size(); ++k) QX_CHECK(all_same(ld[0], ld[k]));
        auto lt = check_fast("tema", tp, in, tema_batch, tema_batch_fast, tema_update, 1e-9);
        for (std::size_t k = 1; k < lt.size(); ++k) QX_CHECK(all_same(lt[0], lt[k]));
        // DEMA's first value needs 2p-1 inputs and TEMA's 3p-2. For p = 10 those are 19 and 28.
        check_fallbacks<DemaState>("dema", dp, 2 * p - 1, dema_batch, dema_batch_fast,
                                   [](DemaState& s) { dema_update(s, 1.0); });
        check_fallbacks<TemaState>("tema", tp, 3 * p - 2, tema_batch, tema_batch_fast,
                                   [](TemaState& s) { tema_update(s, 1.0); });
        // The first value is the step's, bit for bit.
        DemaState a = dp, b = dp;
        std::vector<double> oa(in.size()), ob(in.size());
        dema_batch(a, in, oa);
        dema_batch_fast(b, in, ob);
        // Zero-based rows 2p-2 and 3p-3 are the first rows with a value.
        QX_CHECK(same_bits(oa[2 * p - 2], ob[2 * p - 2]));
        TemaState c = tp, d = tp;
        tema_batch(c, in, oa);
        tema_batch_fast(d, in, ob);
        QX_CHECK(same_bits(oa[3 * p - 3], ob[3 * p - 3]));
        // After the fast TEMA, all three EMA legs are seeded and the third has no partial seed
        // left.
        QX_CHECK(d.ema1.seeded && d.ema2.seeded && d.ema3.seeded && d.ema3.seed_count == 0);
    }
}

void test_trima() {
    for (std::uint64_t p : {1u, 2u, 3u, 4u, 5u, 10u, 33u}) {
        const TrimaState proto = trima_state_new(p).value();
        auto in = walk(40 * p + 600, 51, 100.0, 1.0);
        check_exact("trima", proto, in, trima_batch, trima_update);
        // Levels are not compared against each other here, only against the exact batch within the
        // tolerance.
        check_fast("trima", proto, in, trima_batch, trima_batch_fast, trima_update, 1e-9);
        check_fallbacks<TrimaState>("trima", proto, p, trima_batch, trima_batch_fast,
                                    [](TrimaState& s) { trima_update(s, 1.0); });
    }
    // For period 16777216 the two legs' periods, 8388608 and 8388609, add up to the period plus
    // one.
    QX_CHECK(trima_state_new(16777216).value().first_sma.period == 8388608);
    QX_CHECK(trima_state_new(16777216).value().second_sma.period == 8388609);
}

void test_hma() {
    // 4096 is the square root of 16777216. Length 3 gives a root length of 2, and length 1 gives a
    // half length of 1.
    QX_CHECK(hull_root_length(16777216) == 4096);
    QX_CHECK(hull_root_length(2) == 1 && hull_root_length(3) == 2 && hull_half_length(1) == 1);
    for (std::uint64_t p : {1u, 2u, 3u, 4u, 9u, 16u, 20u, 55u}) {
        const HmaState proto = hma_state_new(p).value();
        auto in = walk(40 * p + 900, 61, 100.0, 1.0);
        check_exact("hma", proto, in, hma_batch, hma_update);
        auto withnan = in;
        withnan[p + 7] = std::nan("");
        check_exact("hma nan", proto, withnan, hma_batch, hma_update);
        // The tolerance here is 1e-8, looser than the other averages' 1e-9.
        auto lv = check_fast("hma", proto, in, hma_batch, hma_batch_fast, hma_update, 1e-8);
        for (std::size_t k = 1; k < lv.size(); ++k) QX_CHECK(all_same(lv[0], lv[k]));
        // The warm-up length serves both as the short-input bound and as the window for the print
        // test.
        const std::size_t warm = proto.warmup_period();
        check_fallbacks<HmaState>("hma", proto, warm, hma_batch, hma_batch_fast,
                                  [](HmaState& s) { hma_update(s, 1.0); });
        check_fast_after_prints("hma", proto, warm, hma_batch_fast, hma_update);
    }
}

// The moving-average legs that MACDEXT selects by type code.
void test_ma_by_type() {
    auto w = ma_by_type_new(2, 4).value();
    // Code 2 gives a WMA with denominator 1 + 2 + 3 + 4 = 10 for period 4, and code 1 gives an EMA
    // with alpha 2 / (9 + 1) = 0.2 for period 9.
    QX_CHECK(std::get<WmaState>(w.kind).denominator == 10.0);
    auto e = ma_by_type_new(1, 9).value();
    QX_CHECK(std::get<EmaState>(e.kind).alpha == 0.2);
    // Every code from 0 to 5 refuses a period of 16777217.
    for (std::uint8_t c = 0; c <= 5; ++c) QX_CHECK(!ma_by_type_new(c, 16777217).ok());
    QX_CHECK(ma_by_type_new(5, 0).error().kind == CoreErrorKind::PeriodZero);
    auto t = ma_by_type_new(5, 1).value();
    auto d = ma_by_type_new(3, 1).value();
    // With period 1, codes 5 and 3 return the input at once and give no value for NaN or infinity.
    QX_CHECK(ma_by_type_update(t, 7.5) == 7.5 && ma_by_type_update(d, 7.5) == 7.5);
    QX_CHECK(!ma_by_type_update(t, NAN) && !ma_by_type_update(d, INFINITY));
    auto tm = ma_by_type_new(4, 3).value();
    int first = 0;
    // The loop stops at the first input that yields a value, which must be the 7th for code 4 with
    // period 3.
    for (int i = 1; i <= 10 && !first; ++i)
        if (ma_by_type_update(tm, i)) first = i;
    QX_CHECK(first == 7);
}

}  // namespace

int main() {
    test_ema();
    test_wma();
    test_smma();
    test_dema_tema();
    test_trima();
    test_hma();
    test_ma_by_type();
    QX_TEST_MAIN_END();
}
