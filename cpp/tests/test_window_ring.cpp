// Native checks of the extremes carried across pushes of a window ring: the
// same bits as one ordered pass over the window after every push.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "check.hpp"
#include "indicators/base/window_ring.hpp"

using qx::WindowExtremes;
using qx::WindowRing;
using qx::test::same_bits;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

// The plain pass, oldest first, strict compares.
void pass(const std::deque<double>& w, double start_hi, double start_lo, double& hi, double& lo) {
    hi = start_hi;
    lo = start_lo;
    for (double v : w) {
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
}

struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
};

void test_against_pass() {
    // Both zeros (the oldest copy must be the one kept), NaNs that are passed
    // over, infinities equal to the starting values, and ties.
    const double pool[] = {-0.0, 0.0, 1.0, -1.0, 2.5, 2.5, -3.75, QNAN, INF, -INF, DBL_MAX, 0.5};
    const double starts[][2] = {{-INF, INF}, {-DBL_MAX, DBL_MAX}};
    for (const auto& st : starts) {
        for (std::uint64_t period : {1u, 2u, 3u, 5u, 13u}) {
            WindowRing<double> w(period);
            WindowExtremes m{st[0], st[1]};
            std::deque<double> ref;
            Lcg rng{period * 131 + 7};
            bool ok = true;
            for (int step = 0; step < 3000; ++step) {
                // Runs of one value and monotone stretches make the leaving
                // value an extreme often.
                const double x = pool[rng.next() % (sizeof pool / sizeof pool[0])];
                double left = 0.0;
                const bool evicted = w.push(x, left);
                m.follow(w, evicted, left, x, st[0], st[1]);
                ref.push_back(x);
                if (ref.size() > period) ref.pop_front();
                double hi, lo;
                pass(ref, st[0], st[1], hi, lo);
                ok = ok && same_bits(m.hi, hi) && same_bits(m.lo, lo);
            }
            QX_CHECK(ok);
        }
    }
}

void test_zero_order() {
    // +0.0 arrives before -0.0: the pass keeps +0.0 as both extremes until it
    // leaves, then -0.0.
    WindowRing<double> w(2);
    WindowExtremes m{-INF, INF};
    double left = 0.0;
    for (double x : {0.0, -0.0}) m.follow(w, w.push(x, left), left, x, -INF, INF);
    QX_CHECK(same_bits(m.hi, 0.0) && same_bits(m.lo, 0.0));
    m.follow(w, w.push(5.0, left), left, 5.0, -INF, INF);
    QX_CHECK(same_bits(m.hi, 5.0) && same_bits(m.lo, -0.0));
}

}  // namespace

int main() {
    test_against_pass();
    test_zero_order();
    QX_TEST_MAIN_END();
}
