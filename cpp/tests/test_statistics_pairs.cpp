// Native tests of the two-series statistics: Pearson's blocked batch at every
// processor level against the exact path (the values to rounding, the state
// left behind exactly), its gate, the two kernel forms against each other, the
// pair moment window's rebuild, and flat windows on both paths.
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/base/pair_moment_window.hpp"
#include "indicators/statistics/pair_correlation.hpp"

using namespace qx;
using namespace qx::test;

namespace {

PearsonState fresh(std::uint64_t p) { return std::move(pearson_correlation_state_new(p)).value(); }

// y moves partly with x; `offset` shifts both series far from zero.
void pair_data(std::size_t n, std::uint64_t seed, double offset, std::vector<double>& x, std::vector<double>& y) {
    x = walk(n, seed, offset);
    const std::vector<double> other = walk(n, seed + 7, offset);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = 0.4 * x[i] + 0.6 * other[i];
}

// The fast batch at `level` against the exact batch: every row within `tol`,
// NaN rows in the same places, and afterwards the very same state (updates
// agree bit for bit).
void fast_tracks_exact(SimdLevel level, std::uint64_t period, std::size_t n, double offset, double tol) {
    const qx::test::SimdLevelGuard forced(level);
    std::vector<double> x, y;
    pair_data(n, period * 31 + n, offset, x, y);
    PearsonState e = fresh(period), f = fresh(period);
    std::vector<double> oe(n), of(n);
    pearson_batch(e, x, y, oe);
    pearson_batch_fast(f, x, y, of);
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        QX_CHECK(std::isnan(oe[i]) == std::isnan(of[i]));
        if (!std::isnan(oe[i])) worst = std::fmax(worst, std::fabs(oe[i] - of[i]));
    }
    if (!(worst <= tol))
        std::fprintf(stderr, "  level %d period %llu n %zu offset %g: worst %.3g\n", static_cast<int>(level),
                     static_cast<unsigned long long>(period), n, offset, worst);
    QX_CHECK(worst <= tol);
    // The replayed state is the exact path's over the last `period` pairs: the
    // window, pivot and sums of an object fed only those.
    PearsonState tail = fresh(period);
    for (std::size_t i = n - period; i < n; ++i) pearson_correlation_update(tail, x[i], y[i]);
    const std::vector<double> more = walk(60, 5, offset);
    for (std::size_t i = 0; i < more.size(); ++i) {
        const auto a = pearson_correlation_update(f, more[i], more[more.size() - 1 - i]);
        const auto b = pearson_correlation_update(tail, more[i], more[more.size() - 1 - i]);
        QX_CHECK(a.has_value() && b.has_value() && same_bits(*a, *b));
    }
}

// (A window of two whose values in one series nearly tie is badly
// conditioned: the exact route re-centres there, the value leaving lying a
// thousand times farther out than the two kept, and gives the +-1 the two
// points make; the kernel carries its sums and parts from it by up to 5e-7.)
void kernels_at_every_level() {
    for (SimdLevel level : simd_levels())
        for (std::uint64_t p : {2ull, 3ull, 7ull, 15ull, 16ull, 17ull, 20ull, 64ull, 250ull})
            for (std::size_t n : {static_cast<std::size_t>(p), static_cast<std::size_t>(p) + 1,
                                  static_cast<std::size_t>(p) * 16 + 3, std::size_t{40000}})
                fast_tracks_exact(level, p, n, 100.0, p == 2 ? 1e-6 : p < 4 ? 1e-7 : 1e-10);
    // A large common offset: the blocks' reference means follow the data.
    for (SimdLevel level : simd_levels()) fast_tracks_exact(level, 20, 50000, 1e6, 1e-6);
}

// The two-lane and four-lane forms: the same rows to rounding.
void kernel_forms_agree() {
    if (!runs(SimdLevel::Avx2)) return;
    std::vector<double> x, y;
    pair_data(30000, 3, 50.0, x, y);
    for (std::size_t p : {2u, 5u, 16u, 21u, 100u}) {
        std::vector<double> o2(x.size()), o4(x.size());
        detail::pearson_kernel_sse2(x.data(), y.data(), x.size(), p, o2.data());
        detail::pearson_kernel_avx2(x.data(), y.data(), x.size(), p, o4.data());
        double worst = 0.0;
        for (std::size_t i = p - 1; i < x.size(); ++i) worst = std::fmax(worst, std::fabs(o2[i] - o4[i]));
        QX_CHECK(worst <= (p < 4 ? 1e-7 : 1e-10));
        for (std::size_t i = 0; i + 1 < p; ++i) QX_CHECK(std::isnan(o2[i]) && std::isnan(o4[i]));
    }
}

// Two tick walks about 12,345.67, one with a low print (0.0 or 1.0) at
// `place`: after the print has left, the windows hold ticks of 0.01 while the
// sums carry the print's square. Each kernel form, from the place of the
// print on, starts again from sums taken afresh where they owe it, and reads
// the exact rows to 1e-9 of the input's magnitude (where it used to part by
// 1e-4 for up to 200 rows after the print had left).
void kernels_owe_fresh_sums_after_a_low_print() {
    std::vector<double> x0(400), y(400);
    std::uint64_t r = 1;
    long t = 1234567, u = 1234567;
    for (std::size_t i = 0; i < x0.size(); ++i) {
        r = r * 6364136223846793005ULL + 1442695040888963407ULL;
        t += static_cast<long>((r >> 33) % 4 == 0) - static_cast<long>((r >> 33) % 4 == 3);
        u += static_cast<long>((r >> 35) % 4 == 0) - static_cast<long>((r >> 35) % 4 == 3);
        x0[i] = static_cast<double>(t) / 100.0;
        y[i] = std::round(static_cast<double>(t + u) / 400.0 * 1000.0) / 1000.0;
    }
    using Kernel = void (*)(const double*, const double*, std::size_t, std::size_t, double*,
                            std::span<const std::size_t>);
    const struct {
        Kernel fn;
        SimdLevel needs;
    } kernels[] = {{detail::pearson_kernel_sse2, SimdLevel::Scalar}, {detail::pearson_kernel_avx2, SimdLevel::Avx2}};
    for (double print : {0.0, 1.0})
        for (std::size_t place = 0; place < 120; place += 7)
            for (std::size_t p : {5u, 16u, 20u}) {
                std::vector<double> x = x0;
                x[place] = print;
                PearsonState e = fresh(p);
                std::vector<double> want(x.size());
                pearson_batch(e, x, y, want);
                for (const auto& k : kernels) {
                    if (!runs(k.needs)) continue;
                    std::vector<double> got(x.size());
                    k.fn(x.data(), y.data(), x.size(), p, got.data(), {});
                    double worst = 0.0;
                    for (std::size_t i = p - 1; i < x.size(); ++i)
                        worst = std::fmax(worst, std::fabs(got[i] - want[i]));
                    if (!(worst <= 1e-9 * 12400.0))
                        std::fprintf(stderr, "  print %g at %zu, period %zu: %g\n", print, place, p, worst);
                    QX_CHECK(worst <= 1e-9 * 12400.0);
                }
            }
}

// Outside the gate (a warm state, too few rows, a value beyond 1e100 or not
// finite in either series) the fast batch is the exact one, bit for bit.
void gate_falls_back() {
    for (SimdLevel level : simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        std::vector<double> x, y;
        pair_data(3000, 9, 100.0, x, y);
        auto same_as_exact = [&](std::vector<double> xs, std::vector<double> ys, bool warm) {
            PearsonState e = fresh(20), f = fresh(20);
            if (warm) {
                pearson_correlation_update(e, 1.0, 2.0);
                pearson_correlation_update(f, 1.0, 2.0);
            }
            std::vector<double> oe(xs.size()), of(xs.size());
            pearson_batch(e, xs, ys, oe);
            pearson_batch_fast(f, xs, ys, of);
            QX_CHECK(all_same(oe, of));
        };
        same_as_exact(x, y, true);
        same_as_exact({x.begin(), x.begin() + 19}, {y.begin(), y.begin() + 19}, false);
        for (double bad : {static_cast<double>(NAN), static_cast<double>(INFINITY), 1.0000000000000002e100}) {
            std::vector<double> bx = x, by = y;
            bx[2500] = bad;
            same_as_exact(bx, y, false);
            by[7] = -bad;
            same_as_exact(x, by, false);
        }
    }
}

// The exact batch is the step repeated, bit for bit, at every level (its
// correlations are formed several rows a vector operation), also across
// non-finite rows and block edges.
void exact_batch_is_the_step() {
    for (SimdLevel level : simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {2ull, 5ull, 20ull, 700ull}) {
            std::vector<double> x, y;
            pair_data(5000, p, 1e3, x, y);
            x[3] = NAN;
            y[511] = INFINITY;
            x[512] = -INFINITY;
            for (std::size_t i = 1000; i < 1040; ++i) y[i] = 7.0;  // a constant stretch: 0.0 rows
            PearsonState a = fresh(p), b = fresh(p);
            std::vector<double> want(x.size()), got(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                const auto v = pearson_correlation_update(a, x[i], y[i]);
                want[i] = v ? *v : NAN;
            }
            pearson_batch(b, x, y, got);
            QX_CHECK(all_same(want, got));
            const auto u = pearson_correlation_update(a, 1.5, 2.5), v = pearson_correlation_update(b, 1.5, 2.5);
            QX_CHECK(u && v && same_bits(*u, *v));
        }
    }
}

// The window's rebuild falls on the push that fills it and every `period`
// pushes after; rebuilt sums are the window's deviations about its mean.
void pair_window_rebuilds() {
    PairMomentWindow w(4, PairSpreads::both);
    const double xs[] = {1e9 + 1, 1e9 + 3, 1e9 + 2, 1e9 + 7, 1e9 + 5, 1e9 + 4};
    for (int i = 0; i < 3; ++i) w.push(xs[i], -xs[i]);
    QX_CHECK(w.pivot_x == xs[0] && w.updates_since_recentre == 3);
    w.push(xs[3], -xs[3]);
    QX_CHECK(w.updates_since_recentre == 0 && w.pivot_x == 1e9 + 3.25 && w.pivot_y == -(1e9 + 3.25));
    QX_CHECK(w.sum_x == 0.0 && w.sum_xx == 20.75 && w.sum_xy == -w.sum_xx);
    w.push(xs[4], -xs[4]);
    w.push(xs[5], -xs[5]);
    QX_CHECK(w.size() == 4 && w.updates_since_recentre == 2 && w.correlation() == -1.0);
    w.clear();
    QX_CHECK(w.empty() && !w.pivot_set && w.window.capacity() == 4);
}

}  // namespace

// A window that turns flat anywhere in the kernel's rhythm of blocks: at a
// block's first row, inside one, on the input's last row, in x, in y or in
// both, y a row before x (the block between the two turns is one row long),
// the run of equal values ending there or going on; the value leaving lies
// far off, so sums carried across it keep a residue. At every level each row
// whose window is flat in either series reads exactly 0.0 on both paths.
void flat_turns_anywhere_in_the_blocks() {
    for (SimdLevel level : simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::size_t p : {2u, 3u, 5u, 16u, 20u})
            for (std::size_t r = p; r <= 3 * p + 4; ++r)
                for (std::size_t run : {p, p + 1, 2 * p})
                    for (bool to_end : {false, true})
                        for (int which : {0, 1, 2}) {
                            const std::size_t n = to_end ? r + 1 : r + run + p;
                            std::vector<double> x, y;
                            pair_data(n, 5 * p + r, 100.0, x, y);
                            const auto flatten = [&](std::vector<double>& v, std::size_t turn) {
                                for (std::size_t i = turn + 1 - p; i < turn + 1 - p + run && i < n; ++i)
                                    v[i] = v[turn + 1 - p];
                                v[turn - p] += 3e3;  // the value leaving as the run starts
                            };
                            if (which != 1) flatten(x, r);
                            if (which != 0) flatten(y, which == 2 && r > p ? r - 1 : r);
                            PearsonState e = fresh(p), f = fresh(p);
                            std::vector<double> oe(n), of(n);
                            pearson_batch(e, x, y, oe);
                            pearson_batch_fast(f, x, y, of);
                            const auto flat = [&](const std::vector<double>& v, std::size_t lo) {
                                for (std::size_t i = lo + 1; i < lo + p; ++i)
                                    if (v[i] != v[lo]) return false;
                                return true;
                            };
                            for (std::size_t k = p - 1; k < n; ++k)
                                if (flat(x, k + 1 - p) || flat(y, k + 1 - p))
                                    QX_CHECK(same_bits(oe[k], 0.0) && same_bits(of[k], 0.0));
                        }
    }
}

// Huge values in either series (a pair of neighbours among them): at every
// level, batch_fast gives, on every row whose window holds none, what a
// fresh window fed that window alone gives; batch stays the step throughout.
void recovery_after_spikes() {
    std::vector<double> x, y;
    pair_data(3000, 21, 100.0, x, y);
    for (std::size_t i : {700u, 701u, 2100u}) x[i] *= 1e15;
    for (std::size_t i : {1500u, 2600u}) y[i] *= -1e15;
    for (SimdLevel level : simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {2ull, 7ull, 16ull, 20ull, 64ull}) {
            PearsonState e = fresh(p), f = fresh(p), u = fresh(p);
            std::vector<double> oe(x.size()), of(x.size());
            pearson_batch(e, x, y, oe);
            pearson_batch_fast(f, x, y, of);
            double worst = 0.0;
            for (std::size_t r = 0; r < x.size(); ++r) {
                const auto v = pearson_correlation_update(u, x[r], y[r]);
                QX_CHECK(v ? same_bits(*v, oe[r]) : std::isnan(oe[r]));
                if (r + 1 < p) continue;
                bool clean = true;
                for (std::size_t i = r + 1 - p; i <= r; ++i) clean &= std::fabs(x[i]) < 1e6 && std::fabs(y[i]) < 1e6;
                if (!clean) continue;
                PearsonState w = fresh(p);
                std::optional<double> want;
                for (std::size_t i = r + 1 - p; i <= r; ++i) want = pearson_correlation_update(w, x[i], y[i]);
                worst = std::fmax(worst, std::fabs(of[r] - *want));
            }
            QX_CHECK(worst < 1e-9);
        }
    }
}

// Prices on a 0.01 grid that mostly repeat, after a huge pair: at every level
// the kernel's rows whose window holds a flat series are exactly 0.0, as the
// step's are; and the pair window that turns flat reads exactly flat.
void flat_windows_read_zero() {
    const std::size_t n = 3000;
    std::vector<double> x(n), y(n);
    std::uint64_t state = 99;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    long tx = 10000, ty = 8000;
    for (std::size_t i = 0; i < n; ++i) {
        if (next() < 0.1) tx += next() < 0.5 ? -1 : 1;
        if (next() < 0.08) ty += next() < 0.5 ? -1 : 1;
        x[i] = static_cast<double>(tx) / 100.0;
        y[i] = static_cast<double>(ty) / 100.0;
    }
    x[400] = y[400] = 1e15;
    const auto flat = [](const std::vector<double>& v, std::size_t lo, std::size_t p) {
        for (std::size_t i = lo + 1; i < lo + p; ++i)
            if (v[i] != v[lo]) return false;
        return true;
    };
    for (SimdLevel level : simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {3ull, 10ull, 20ull}) {
            PearsonState e = fresh(p), f = fresh(p);
            std::vector<double> oe(n), of(n);
            pearson_batch(e, x, y, oe);
            pearson_batch_fast(f, x, y, of);
            std::size_t flats = 0;
            for (std::size_t r = p - 1; r < n; ++r) {
                if (!flat(x, r + 1 - p, p) && !flat(y, r + 1 - p, p)) continue;
                ++flats;
                QX_CHECK(same_bits(oe[r], 0.0) && same_bits(of[r], 0.0));
            }
            QX_CHECK(flats > 100);
        }
    }
    PairMomentWindow w(3, PairSpreads::both);
    for (double v : {0.3, 0.7, 0.1, 0.1}) w.push(v, 1.0 - v);
    w.push(0.1, 0.9);  // 0.7 leaves: both coordinates turn flat, outside the rhythm
    QX_CHECK(w.updates_since_recentre == 2 && w.pivot_x == 0.1 && w.pivot_y == 0.9);
    QX_CHECK(w.sum_x == 0.0 && w.sum_xx == 0.0 && w.sum_y == 0.0 && w.sum_yy == 0.0 && w.sum_xy == 0.0);
}

int main() {
    exact_batch_is_the_step();
    kernels_at_every_level();
    kernel_forms_agree();
    gate_falls_back();
    pair_window_rebuilds();
    recovery_after_spikes();
    flat_windows_read_zero();
    flat_turns_anywhere_in_the_blocks();
    kernels_owe_fresh_sums_after_a_low_print();
    QX_TEST_MAIN_END();
}
