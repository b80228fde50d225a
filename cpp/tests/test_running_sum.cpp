// Native checks of the running-sum recovery: the guard signals exactly when
// the term leaving a window exceeds 2^10 times every term kept, and a sum it
// guards returns to the window's own sum once a huge value has left.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <vector>

#include "check.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

using qx::SumGuard;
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
// (the arriving one included); a NaN on either side never signals. Unless
// the guard re-sums windows of zeros, one kept term at least is not zero.
bool dominates_all(double left, const std::deque<double>& kept, bool zero_windows) {
    bool nonzero = false;
    for (double m : kept) {
        if (!(left > 0x1p10 * m)) return false;
        nonzero = nonzero || m > 0.0;
    }
    return zero_windows || nonzero;
}

template <class Guard>
void test_signal_against_the_rule(bool zero_windows) {
    // Zeros (a window of them), magnitudes just either side of the ratio,
    // spikes, nested spikes, infinities and NaNs; runs of one value.
    const double pool[] = {0.0, 0.0, 0.0, 1.0, 1.0, 0.5, 1024.0, 1024.5, 1e-3, 3.0, 1e15, 1e12, 1e9, INF, QNAN};
    for (std::uint64_t window : {1u, 2u, 3u, 4u, 7u, 20u}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            Lcg rng{window * 977 + seed};
            Guard g;
            std::deque<double> ref;
            bool ok = true;
            int signals = 0;
            for (int step = 0; step < 4000 && ok; ++step) {
                // Long runs of zeros now and then, so that windows of zeros occur.
                const double m = (step / 50) % 3 == 2 && rng.next() % 8 != 0
                                     ? 0.0
                                     : pool[rng.next() % (sizeof pool / sizeof pool[0])];
                ref.push_back(m);
                bool want = false;
                if (ref.size() > window) {
                    const double left = ref.front();
                    ref.pop_front();
                    want = dominates_all(left, ref, zero_windows);
                }
                const bool got = g.push(m, window);
                if (got != want) {
                    std::fprintf(stderr, "  window %llu seed %llu step %d: signal %d, rule %d\n",
                                 static_cast<unsigned long long>(window), static_cast<unsigned long long>(seed), step,
                                 got, want);
                    ok = false;
                }
                signals += got;
                // The re-summation rescans after a signal; rescanning at any
                // other time must change nothing.
                if (got || rng.next() % 17 == 0)
                    g.rescan(window, ref.size(), [&](auto&& f) {
                        for (double v : ref) f(v);
                    });
            }
            QX_CHECK(ok);
            QX_CHECK(signals > 0);
        }
    }
}

void test_warm_up_rescan() {
    // A rescan before the window is full counts the pushes still to come.
    SumGuard g;
    std::deque<double> ref{1e15, 1.0};
    g.rescan(4, ref.size(), [&](auto&& f) {
        for (double v : ref) f(v);
    });
    QX_CHECK(!g.push(2.0, 4));
    QX_CHECK(!g.push(3.0, 4));  // full: 1e15, 1, 2, 3
    QX_CHECK(g.push(1.0, 4));   // 1e15 leaves
}

// A running sum over a ring moved the way the classes move theirs, guarded.
template <class Guard = SumGuard>
struct Guarded {
    WindowRing<double> ring;
    Guard guard;
    double sum = 0.0;
    explicit Guarded(std::uint64_t n) : ring(n) {}
    void push(double x) {
        double old = 0.0;
        if (ring.push(x, old)) sum = sum - old;
        sum = sum + x;
        qx::guard_sums(
            guard, ring, x, [](double v) { return std::fabs(v); },
            [&] { sum = qx::window_sum(ring); }, sum);
    }
};

void test_sum_returns_after_a_spike() {
    // Random signed terms with spikes, a nested spike and an overflowing
    // pair; once a window holds none of them, the sum is the window's.
    for (std::uint64_t window : {1u, 2u, 5u, 14u, 100u}) {
        Guarded<> s(window);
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

void test_windows_of_zeros() {
    // The last non-zero term leaving a window of zeros: re-summed to 0.0
    // exactly by the guard that says so, the residue kept by the other.
    Guarded<qx::ZeroWindowSumGuard> z(3);
    Guarded<SumGuard> keep(3);
    for (double x : {0.1, 0.7, 0.3, 0.9, 0.2, 0.0, -0.0, 0.0}) {
        z.push(x);
        keep.push(x);
    }
    QX_CHECK(same_bits(z.sum, 0.0));
    QX_CHECK(!same_bits(keep.sum, 0.0));
    const double residue = keep.sum;
    z.push(0.25);
    keep.push(0.25);
    QX_CHECK(same_bits(z.sum, 0.25));
    QX_CHECK(same_bits(keep.sum, residue + 0.25));
}

void test_ordinary_sums_untouched() {
    // On ordinary input (no term a thousand times its successors) the guard
    // never fires: the sum keeps the bits of the plain running sum.
    WindowRing<double> ring(9);
    SumGuard guard;
    double guarded = 0.0, plain = 0.0;
    int resums = 0;
    Lcg rng{5};
    bool ok = true;
    for (int i = 0; i < 20000; ++i) {
        const double x = rng.unit() * 2.0 - 1.0 + 1e-3;  // never near 0 relative to its neighbours
        double old = 0.0;
        if (ring.push(x, old)) {
            guarded = guarded - old;
            plain = plain - old;
        }
        guarded = guarded + x;
        plain = plain + x;
        qx::guard_sums(
            guard, ring, x, [](double v) { return std::fabs(v); },
            [&] {
                ++resums;
                guarded = qx::window_sum(ring);
            },
            guarded);
        ok = ok && same_bits(guarded, plain);
    }
    QX_CHECK(ok);
    QX_CHECK(resums == 0);
}

}  // namespace

int main() {
    test_signal_against_the_rule<SumGuard>(false);
    test_signal_against_the_rule<qx::ZeroWindowSumGuard>(true);
    test_warm_up_rescan();
    test_sum_returns_after_a_spike();
    test_windows_of_zeros();
    test_ordinary_sums_untouched();
    QX_TEST_MAIN_END();
}
