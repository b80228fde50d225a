// Native checks of the outward merge that gives a sorted window's absolute
// deviations in ascending order, and of reading one of them by rank, against
// sorting them: windows with ties, signed zeros, infinities and NaNs of both
// signs, finite centres on and between the values. Python reaches these only
// with finite windows.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "core/sorted_deviations.hpp"
#include "core/sorted_window.hpp"

using qx::test::all_same;
using qx::test::same_bits;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

double neg_nan() { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(QNAN) | (1ULL << 63)); }

bool key_less(double a, double b) { return qx::total_order_key(a) < qx::total_order_key(b); }

std::vector<double> by_sorting(const std::vector<double>& s, double m) {
    std::vector<double> d;
    for (double v : s) d.push_back(std::fabs(v - m));
    std::sort(d.begin(), d.end(), key_less);
    return d;
}

void check_centres(std::vector<double> s) {
    std::sort(s.begin(), s.end(), key_less);
    std::vector<double> centres = s;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) centres.push_back(s[i] * 0.5 + s[i + 1] * 0.5);
    centres.insert(centres.end(), {0.0, -0.0, QNAN});
    std::vector<double> out{42.0, 43.0};  // stale contents are cleared
    for (double m : centres) {
        // An infinite centre makes the deviations non-monotone on one side
        // (inf - inf is NaN): the merge is defined for the others.
        if (std::isinf(m)) continue;
        qx::sorted_abs_deviations(s, out, m);
        const std::vector<double> want = by_sorting(s, m);
        QX_CHECK(all_same(out, want));
        // Each rank read alone gives the listed value, and the quantile read
        // by rank gives sorted_quantile's.
        const std::size_t split = qx::count_below_sorted(s, m);
        const auto dev = [m](double v) { return std::fabs(v - m); };
        std::vector<double> ranked, next;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const qx::DeviationPair p = qx::deviation_pair(s, split, dev, k);
            ranked.push_back(p.kth);
            next.push_back(p.next);
        }
        QX_CHECK(all_same(ranked, want));
        // The next rank's value, the last one repeated.
        std::vector<double> shifted(want.begin() + 1, want.end());
        shifted.push_back(want.back());
        QX_CHECK(all_same(next, shifted));
        for (double q : {0.0, 0.25, 0.5, 0.85, 1.0, 5e-324}) {
            const double by_rank =
                qx::quantile_by_rank(s.size(), q, [&](std::size_t k) { return qx::deviation_pair(s, split, dev, k); });
            QX_CHECK(same_bits(by_rank, qx::sorted_quantile(want, q)));
        }
    }
}

void test_edges() {
    check_centres({1.0});
    check_centres({2.0, 2.0, 2.0});
    check_centres({-0.0, 0.0, -0.0, 0.0, 1.0, -1.0});
    check_centres({-INF, -3.0, 0.0, 5.0, INF});
    check_centres({neg_nan(), -2.0, 1.0, 1.0, 4.0, QNAN});
    check_centres({QNAN, QNAN});
    check_centres({neg_nan()});
    // The median example: deviations 0, 1, 1, 2, 97.
    std::vector<double> out;
    qx::sorted_abs_deviations(std::vector<double>{1.0, 2.0, 3.0, 4.0, 100.0}, out, 3.0);
    QX_CHECK(all_same(out, {0.0, 1.0, 1.0, 2.0, 97.0}));
}

void test_random_windows() {
    std::mt19937_64 rng(17);
    std::uniform_int_distribution<int> len(1, 70);
    std::uniform_int_distribution<int> val(-20, 20);
    for (int round = 0; round < 300; ++round) {
        std::vector<double> s(static_cast<std::size_t>(len(rng)));
        for (double& v : s) v = val(rng) * 0.25;  // many ties
        check_centres(s);
    }
}

}  // namespace

int main() {
    test_edges();
    test_random_windows();
    QX_TEST_MAIN_END();
}
