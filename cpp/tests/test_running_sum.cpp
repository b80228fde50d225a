// Native checks of the running-sum recovery: a guarded sum is re-summed
// exactly when the term leaving a window exceeds 2^10 times every term kept
// (a window of zeros: any term other than zero leaving it), and so returns to
// the window's own sum once a huge value has left; a sum whose terms fade is
// re-summed, at a lap, once a term beyond the ordinary ones that exceeds 2^10
// times every term kept has left, or the sum exceeds 2^10 times what its
// window keeps. Sums of powers about a pivot owe a rebuild once the residue
// they may carry exceeds 2^-30 of the central sum read from them, and no
// input makes such a window rebuild at every push.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <vector>

#include "check.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/std_dev.hpp"
#include "indicators/base/window_ring.hpp"

using qx::WindowRing;
using qx::test::same_bits;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
    double unit() { return static_cast<double>(next() % 1000000) / 1000000.0; }
};

// The rule written out: the term leaving exceeds 2^10 times every term kept
// (the arriving one included) and is not zero itself; a NaN on either side
// never compares.
bool dwarfs_all(double left, const std::deque<double>& kept) {
    for (double m : kept)
        if (!(std::fabs(left) > 0x1p10 * std::fabs(m))) return false;
    return std::fabs(left) > 0.0;
}

// A running sum over a ring moved the way the classes move theirs, guarded;
// counts its re-summations.
struct Guarded {
    WindowRing<double> ring;
    double sum = 0.0;
    int resums = 0;
    explicit Guarded(std::uint64_t n) : ring(n) {}
    void push(double x) {
        double old = 0.0;
        if (ring.push(x, old)) sum = sum - old;
        sum = sum + x;
        qx::guard_sums(
            ring, old, x, qx::abs_magnitude,
            [this](const auto& r) {
                ++resums;
                return qx::window_sum(r);
            },
            sum);
    }
};

void test_resummed_exactly_by_the_rule() {
    // Zeros (windows of them), magnitudes just either side of the ratio, both
    // signs, spikes and nested spikes (a large value after a huge one);
    // runs of one value.
    const double pool[] = {0.0, -0.0, 0.0, 1.0, -1.0, 0.5, 1024.0, -1024.5, 1e-3, 3.0, 1e15, -1e12, 1e9, 2.5e-4};
    for (std::uint64_t window : {1u, 2u, 3u, 4u, 7u, 20u}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            Lcg rng{window * 977 + seed};
            Guarded g(window);
            std::deque<double> ref;
            bool ok = true;
            int signals = 0;
            for (int step = 0; step < 4000 && ok; ++step) {
                // Long runs of zeros now and then, so that windows of zeros occur.
                const double x = (step / 50) % 3 == 2 && rng.next() % 8 != 0
                                     ? 0.0
                                     : pool[rng.next() % (sizeof pool / sizeof pool[0])];
                ref.push_back(x);
                bool want = false;
                if (ref.size() > window) {
                    const double left = ref.front();
                    ref.pop_front();
                    want = dwarfs_all(left, ref);
                }
                const int before = g.resums;
                g.push(x);
                const bool got = g.resums != before;
                if (got != want) {
                    std::fprintf(stderr, "  window %llu seed %llu step %d: re-summed %d, rule %d\n",
                                 static_cast<unsigned long long>(window), static_cast<unsigned long long>(seed), step,
                                 got, want);
                    ok = false;
                }
                signals += got;
            }
            QX_CHECK(ok);
            QX_CHECK(signals > 0);
        }
    }
}

void test_sum_returns_after_a_spike() {
    // Random signed terms with spikes, a nested spike and an overflowing
    // pair; once a window holds none of them, the sum is the window's.
    for (std::uint64_t window : {1u, 2u, 5u, 14u, 100u}) {
        Guarded s(window);
        Lcg rng{window + 11};
        const int n = 3000;
        bool ok = true;
        int last_spike = -1000000;
        for (int i = 0; i < n; ++i) {
            double x = rng.unit() - 0.5;
            if (i == 700) x *= 1e17;
            if (i == 701) x = 1e12;  // below the spike, far above the rest
            if (i == 1500) x = 1.5e308;
            if (i == 1501) x = 1.5e308;  // the sum overflows
            if (i == 2100) x = -3e15;
            if (i == 700 || i == 701 || i == 1500 || i == 1501 || i == 2100) last_spike = i;
            s.push(x);
            if (i - last_spike >= static_cast<int>(window)) {
                const double fresh = qx::window_sum(s.ring);
                const double scale = qx::window_sum(s.ring, [](double v) { return std::fabs(v); });
                if (!(std::fabs(s.sum - fresh) <= 1e-12 * scale)) {
                    std::fprintf(stderr, "  window %llu row %d: %.17g against %.17g\n",
                                 static_cast<unsigned long long>(window), i, s.sum, fresh);
                    ok = false;
                    break;
                }
            }
        }
        QX_CHECK(ok);
    }
}

void test_non_finite_sums_are_resummed() {
    // An infinity held makes the sum non-finite and every step re-sums it;
    // once it has left, the sum is finite again.
    Guarded s(2);
    for (double x : {1.0, 2.0, INF, 3.0}) s.push(x);
    QX_CHECK(std::isinf(s.sum));
    s.push(4.0);
    QX_CHECK(same_bits(s.sum, 7.0));
    Guarded n(2);
    for (double x : {1.0, QNAN, 2.0, 3.0}) n.push(x);
    QX_CHECK(same_bits(n.sum, 5.0));
}

void test_windows_of_zeros_sum_to_zero() {
    // The last term other than zero leaving a window of zeros dwarfs it: the
    // sum is exactly 0, as a fresh window of zeros sums, not the residue the
    // running sum keeps there; a zero leaving one re-sums nothing.
    Guarded g(3);
    for (double x : {0.1, 0.7, 0.3, 0.9, 0.2, 0.0, -0.0, 0.0}) g.push(x);
    QX_CHECK(g.resums == 1);
    QX_CHECK(same_bits(g.sum, 0.0));
    for (double x : {0.0, -0.0, 0.0}) g.push(x);
    QX_CHECK(g.resums == 1);
    QX_CHECK(same_bits(g.sum, 0.0));
}

// A running sum over a ring with the fading tests once per lap (when the
// ring's oldest slot comes round to the first), as EmpiricalModeDecomposition
// runs them; terms beyond `least` count as a spike's.
struct Faded {
    WindowRing<double> ring;
    double least;
    double sum = 0.0;
    double largest = 0.0;
    Faded(std::uint64_t n, double least_) : ring(n), least(least_) {}
    void push(double x) {
        double old = 0.0;
        if (ring.push(x, old)) sum = sum - old;
        sum = x + sum;
        largest = qx::largest_entered(largest, x, least);
        if (ring.view().head == 0 && qx::may_have_faded(sum, largest, x, least)) {
            const qx::FadedSum f = qx::resum_if_faded(ring.view(), sum, largest, least);
            sum = f.sum;
            largest = f.largest;
        }
    }
};

// Terms of a spike's ringing, decaying by 0.8 a step from 1e15 with both
// signs: no term leaving dwarfs the next.
struct Ringing {
    double v = 1e15;
    int i = 0;
    double next() {
        const double x = (i++ % 3 == 1 ? -v : v);
        v *= 0.8;
        return x;
    }
};

void test_faded_sums_are_resummed() {
    // The ringing alone, fading into the subnormals: the spike's residue
    // stays in the plain running sum once the terms have faded far below it;
    // the lap's tests take the sum again.
    for (std::uint64_t window : {1u, 6u, 40u}) {
        Faded f(window, 1.0);
        Guarded plain(window);
        Ringing r;
        for (int i = 0; i < 4000; ++i) {
            const double x = r.next();
            f.push(x);
            plain.push(x);
        }
        const double kept = qx::window_sum(f.ring, [](double t) { return std::fabs(t); });
        // Within a lap of the rule: the sum of a window it keeps, up to 2^10
        // times its magnitudes (the terms end in the subnormals, where they
        // round to a few values).
        QX_CHECK(std::fabs(f.sum) <= 0x1p11 * kept);
        QX_CHECK(window == 1 || std::fabs(plain.sum) > 1e10 * kept);
    }
    // The ringing over ordinary terms (a walk's band-pass after a huge bar):
    // the terms never fade below the residue, but the largest that entered
    // has left, a thousandfold above every term kept; the sum is re-summed in
    // a cascade down to the ordinary terms, where the plain one keeps an
    // offset for good.
    for (std::uint64_t window : {3u, 6u, 40u}) {
        Faded f(window, 1.0);
        Guarded plain(window);
        Ringing r;
        Lcg rng{window + 3};
        for (int i = 0; i < 4000; ++i) {
            const double x = (rng.unit() - 0.5) + r.next();
            f.push(x);
            plain.push(x);
        }
        const double fresh = qx::window_sum(f.ring);
        QX_CHECK(std::fabs(f.sum - fresh) <= 1e-13);
        QX_CHECK(std::fabs(plain.sum - fresh) > 1e-6);
    }
    // Ordinary terms keep the running sum's bits, also when they shrink a
    // thousandfold and more below the largest ever seen, which stays below
    // `least`: counted (a `least` of 0), the same terms meet the rule.
    for (double least : {1.0, 0.0}) {
        for (double shrink : {1.0, 0.999}) {
            Faded f(7, least);
            Guarded plain(7);
            Lcg rng{9};
            bool same = true;
            double scale = 1.0;
            for (int i = 0; i < 20000; ++i) {
                const double x = (rng.unit() - 0.5) * scale;
                scale *= shrink;
                f.push(x);
                plain.push(x);
                same = same && same_bits(f.sum, plain.sum);
            }
            QX_CHECK(same == (least > 0.0 || shrink == 1.0));
        }
    }
}

void test_ordinary_sums_untouched() {
    // On ordinary input (no term a thousand times its successors) nothing is
    // re-summed: the sum keeps the bits of the plain running sum.
    Guarded g(9);
    double plain = 0.0;
    std::deque<double> ring;
    Lcg rng{5};
    bool ok = true;
    for (int i = 0; i < 20000; ++i) {
        const double x = rng.unit() * 2.0 - 1.0 + 1e-3;
        ring.push_back(x);
        if (ring.size() > 9) {
            plain = plain - ring.front();
            ring.pop_front();
        }
        plain = plain + x;
        g.push(x);
        ok = ok && same_bits(g.sum, plain);
    }
    QX_CHECK(ok);
    QX_CHECK(g.resums == 0);
}

void test_several_sums_and_their_own_window() {
    // Two sums over one window of pairs, one test by the larger magnitude of
    // a pair; and a window read through `each` (two rings side by side).
    WindowRing<std::pair<double, double>> w(3);
    double a = 0.0, b = 0.0;
    const auto mag = [](const std::pair<double, double>& p) { return qx::magnitude_of(p.first, p.second); };
    for (std::pair<double, double> p : {std::pair{1e16, 0.0}, {0.0, 1.0}, {0.25, 0.0}, {0.0, 0.5}}) {
        std::pair<double, double> old;
        if (w.push(p, old)) {
            a = a - old.first;
            b = b - old.second;
        }
        a = a + p.first;
        b = b + p.second;
        qx::guard_sums(
            w, old, p, mag,
            [](const auto& r) {
                return std::array{qx::window_sum(r, [](const auto& q) { return q.first; }),
                                  qx::window_sum(r, [](const auto& q) { return q.second; })};
            },
            a, b);
    }
    QX_CHECK(same_bits(a, 0.25));
    QX_CHECK(same_bits(b, 1.5));
}

void test_step_test_covers_the_rule() {
    // The step's one compare must pass wherever the term leaving may dwarf
    // the one arriving or a sum is not finite (passing in excess only costs
    // a call): every pair of magnitudes and sums from a table of edges.
    const double mags[] = {0.0, 1e-300, 1.0, 1023.0, 1024.0, 1025.0, 0x1p-1074, 1e300, 1.7e308, INF, QNAN};
    const double sums[] = {0.0, -0.0, 1.0, -3.5, 1e308, -1.7e308, INF, -INF, QNAN};
    bool ok = true;
    for (double gone : mags)
        for (double arrived : mags)
            for (double a : sums)
                for (double b : sums) {
                    const bool need = qx::may_dwarf(gone, arrived) || !std::isfinite(a) || !std::isfinite(b);
                    const bool one = qx::may_dwarf(gone, arrived) || !std::isfinite(a);
                    if ((need && !qx::needs_guard(gone, arrived, a, b)) || (one && !qx::needs_guard(gone, arrived, a))) {
                        std::fprintf(stderr, "  gone %g arrived %g sums %g %g: test missed\n", gone, arrived, a, b);
                        ok = false;
                    }
                }
    QX_CHECK(ok);
    // Ordinary magnitudes and finite sums never leave the hot path.
    QX_CHECK(!qx::needs_guard(1024.0, 1.0, 3.0, -2.0));
    QX_CHECK(!qx::needs_guard(0.0, 0.0, 0.0));
}

void test_view_made_only_when_the_test_passes() {
    // A window given as a callable is read only once the step's test passes:
    // ordinary steps never build the view, a dwarfing one builds it and
    // re-sums.
    WindowRing<double> w(3);
    double sum = 0.0;
    int views = 0;
    const auto step = [&](double x) {
        double old = 0.0;
        if (w.push(x, old)) sum = sum - old;
        sum = sum + x;
        qx::guard_sums_by(
            [&] {
                ++views;
                return w.view();
            },
            qx::ring_magnitudes(qx::abs_magnitude), std::fabs(old), std::fabs(x),
            [](const auto& r) { return qx::window_sum(r); }, sum);
    };
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0}) step(x);
    QX_CHECK(views == 0);
    for (double x : {1e17, 0.5, 0.25, 0.125}) step(x);
    QX_CHECK(views == 1);
    QX_CHECK(same_bits(sum, 0.875));
}

void test_residue_owed_against_central_sum() {
    // The bound is RESIDUE_OWED times the central sum and its floor: at it
    // nothing is owed, one step above it a rebuild is; a NaN on either side
    // or an infinite central sum owes none.
    const double central = 3.0, floor = qx::residue_floor(100.0, 64.0);
    const double bound = qx::RESIDUE_OWED * (central + floor);
    QX_CHECK(qx::RESIDUE_OWED == 0x1p23);
    QX_CHECK(!qx::owes_residue(bound, central, floor));
    QX_CHECK(qx::owes_residue(std::nextafter(bound, INF), central, floor));
    QX_CHECK(!qx::owes_residue(0.0, 0.0, 0.0));
    QX_CHECK(!qx::owes_residue(QNAN, central, floor));
    QX_CHECK(!qx::owes_residue(1.0, QNAN, floor));
    QX_CHECK(!qx::owes_residue(INF, INF, floor));
    QX_CHECK(qx::owes_residue(INF, central, floor));
    // The floor: 2^-50 of the pivot squared and DBL_MIN, per value.
    QX_CHECK(same_bits(qx::residue_floor(100.0, 64.0), 64.0 * (0x1p-50 * 100.0 * (0x1p-50 * 100.0) + DBL_MIN)));
    QX_CHECK(same_bits(qx::residue_floor(0.0, 10.0), 10.0 * DBL_MIN));
    QX_CHECK(same_bits(qx::residue_floor(-100.0, 3.0), qx::residue_floor(100.0, 3.0)));
    // A window's form of it: a two-sum window of variance v owes once it has
    // carried more than 2^23 n v.
    const double n = 8.0, inv_n = 1.0 / n, f2 = qx::residue_floor(1.0, n);
    QX_CHECK(!qx::owes_two(0x1p23 * 8.0, 0.0, 8.0, inv_n, f2));
    QX_CHECK(qx::owes_two(0x1p24 * 8.0, 0.0, 8.0, inv_n, f2));
    // The fourth powers owe against C2^2 / n.
    QX_CHECK(!qx::owes_four<3>(8.0, 0x1p23 * 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
    QX_CHECK(qx::owes_four<3>(8.0, 0x1p24 * 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
    // A reader of the fourth powers holds both to 2^-6 of that.
    QX_CHECK(!qx::owes_four<3>(0x1p18 * 8.0, 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
    QX_CHECK(qx::owes_four<4>(0x1p18 * 8.0, 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
    QX_CHECK(!qx::owes_four<3>(8.0, 0x1p18 * 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
    QX_CHECK(qx::owes_four<4>(8.0, 0x1p18 * 8.0, 0.0, 8.0, inv_n, f2, f2 * f2 * inv_n));
}

// Pushes xs through a window of `period` (Reads the highest power its owner
// reads) and counts the pushes into a full window that rebuilt out of
// rhythm: those whose residue count is not the one before it with the two
// squares of the push added (a rebuild starts it again).
template <class Window, class Push>
int rebuilds_out_of_rhythm(Window& w, const std::vector<double>& xs, Push push) {
    int rebuilt = 0;
    for (double x : xs) {
        const bool full = w.full();
        const double d = full ? w.oldest() - w.pivot_now() : 0.0, e = x - w.pivot_now();
        const double carried = (w.residue.carried2 + d * d) + e * e;
        push(x);
        rebuilt += full && w.since() != 0 && !same_bits(w.residue.carried2, carried);
    }
    return rebuilt;
}

template <int Sums, int Reads>
struct MomentProbe : qx::ShiftedMomentWindow<Sums> {
    using qx::ShiftedMomentWindow<Sums>::ShiftedMomentWindow;
    bool full() const { return this->is_full(); }
    double oldest() const { return this->values.oldest(); }
    double pivot_now() const { return this->pivot; }
    std::uint64_t since() const { return this->updates_since_recentre; }
};

template <int Sums, int Reads>
int moment_rebuilds(std::uint64_t period, const std::vector<double>& xs) {
    MomentProbe<Sums, Reads> w(period);
    return rebuilds_out_of_rhythm(w, xs, [&](double x) { w.template push<Reads>(x); });
}

struct StdDevProbe : qx::StdDevState {
    bool full() const { return is_full(); }
    double oldest() const { return values.oldest(); }
    double pivot_now() const { return pivot.value_or(0.0); }
    std::uint64_t since() const { return since_recentre; }
};

int stddev_rebuilds(std::uint64_t period, const std::vector<double>& xs) {
    StdDevProbe s{qx::stddev_state_new(period).value()};
    return rebuilds_out_of_rhythm(s, xs, [&](double x) { qx::stddev_push(s, x); });
}

void test_residue_rule_never_rebuilds_every_push() {
    // Values an ulp apart (the rebuild cannot resolve a spread below its
    // mean's rounding: the floor), squares that underflow, and fourth
    // powers that overflow where the variance squared does not (a rebuild
    // cannot clear those): the windows owe a rebuild at no push, or at a
    // handful, never at every one.
    const double up = std::nextafter(100.0, 200.0);
    std::vector<double> ulps, tiny, overflow, falling;
    for (int i = 0; i < 300000; ++i) ulps.push_back(i & 1 ? up : 100.0);
    for (int i = 0; i < 3000; ++i) tiny.push_back(i & 1 ? 1e-170 : 1.5e-170);
    for (int i = 0; i < 3000; ++i) overflow.push_back(i % 200 == 7 ? 2e77 : 100.0 + (i % 3));
    // A level that falls by orders of magnitude owes a rebuild every so
    // often (each time the window has narrowed 2^11.5 below what it
    // carried), not at every push.
    for (int i = 0; i < 3000; ++i) falling.push_back(100.0 * std::pow(0.99, i));
    const int ulps2 = moment_rebuilds<2, 2>(100000, ulps), ulps4 = moment_rebuilds<4, 4>(100000, ulps);
    const int ulps_sd = stddev_rebuilds(100000, ulps);
    const int tiny4 = moment_rebuilds<4, 4>(64, tiny), over4 = moment_rebuilds<4, 4>(64, overflow);
    const int fall4 = moment_rebuilds<4, 4>(1000, falling), fall2 = stddev_rebuilds(1000, falling);
    QX_CHECK(ulps2 == 0 && ulps4 == 0 && ulps_sd == 0);
    QX_CHECK(tiny4 == 0);
    QX_CHECK(over4 <= 30);
    QX_CHECK(fall4 > 0 && fall4 <= 300 && fall2 > 0 && fall2 <= 300);
    std::fprintf(stderr, "  rebuilds: %d %d %d %d %d %d %d\n", ulps2, ulps4, ulps_sd, tiny4, over4, fall4, fall2);
}

}  // namespace

int main() {
    test_resummed_exactly_by_the_rule();
    test_sum_returns_after_a_spike();
    test_non_finite_sums_are_resummed();
    test_windows_of_zeros_sum_to_zero();
    test_faded_sums_are_resummed();
    test_ordinary_sums_untouched();
    test_several_sums_and_their_own_window();
    test_step_test_covers_the_rule();
    test_view_made_only_when_the_test_passes();
    test_residue_owed_against_central_sum();
    test_residue_rule_never_rebuilds_every_push();
    QX_TEST_MAIN_END();
}
