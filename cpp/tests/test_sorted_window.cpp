// Native checks of the sorted rolling window and the interpolating quantile.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "check.hpp"
#include "core/sorted_window.hpp"

using qx::SortedWindow;
using qx::sorted_quantile;
using qx::test::same_bits;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

double neg_nan() { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(QNAN) | (1ULL << 63)); }

bool same_seq(std::span<const double> a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

std::vector<double> arrival(const SortedWindow& w) {
    std::vector<double> out;
    w.for_each_arrival([&](double v) { out.push_back(v); });
    return out;
}

void test_key_order() {
    // Ascending under the IEEE total order.
    const double seq[] = {neg_nan(), -INF, -1e308, -1.0, -5e-324, -0.0, 0.0, 5e-324, 1.0, 1e308, INF, QNAN};
    const std::size_t n = sizeof seq / sizeof seq[0];
    for (std::size_t i = 0; i + 1 < n; ++i) QX_CHECK(qx::total_order_key(seq[i]) < qx::total_order_key(seq[i + 1]));
    // Non-negative values keep their bits.
    QX_CHECK(qx::total_order_key(1.0) == std::bit_cast<std::int64_t>(1.0));
    QX_CHECK(qx::total_order_key(0.0) == 0);
    QX_CHECK(qx::total_order_key(-0.0) == -1);

    // The window places every one of them in that order, whatever the arrival order.
    SortedWindow w(n);
    const std::size_t perm[] = {7, 0, 11, 5, 3, 6, 10, 1, 9, 4, 8, 2};
    for (std::size_t k : perm) w.push(seq[k]);
    QX_CHECK(w.is_full());
    QX_CHECK(same_seq(w.values(), std::vector<double>(seq, seq + n)));
    // Evicting the NaNs and infinities removes exactly those entries.
    for (int k = 0; k < 3; ++k) w.push(2.0);  // evicts seq[7], seq[0], seq[11]
    std::vector<double> expect = {-INF, -1e308, -1.0, -5e-324, -0.0, 0.0, 1.0, 2.0, 2.0, 2.0, 1e308, INF};
    QX_CHECK(same_seq(w.values(), expect));
}

void test_signed_zeros() {
    // +0.0 arrives first, -0.0 still sorts before it.
    SortedWindow w(3);
    w.push(0.0);
    w.push(-0.0);
    QX_CHECK(same_seq(w.values(), {-0.0, 0.0}));
    w.push(1.0);
    w.push(2.0);  // the +0.0 leaves, the -0.0 stays
    QX_CHECK(same_seq(w.values(), {-0.0, 1.0, 2.0}));
    w.push(3.0);  // now the -0.0 leaves
    QX_CHECK(same_seq(w.values(), {1.0, 2.0, 3.0}));

    // -0.0 arrives first: the +0.0 entry stays after the -0.0 has left.
    SortedWindow v(2);
    v.push(-0.0);
    v.push(0.0);
    QX_CHECK(same_seq(v.values(), {-0.0, 0.0}));
    v.push(-1.0);
    QX_CHECK(same_seq(v.values(), {-1.0, 0.0}));
    QX_CHECK(v.lower_bound(0.0) == 1);
    QX_CHECK(v.lower_bound(-0.0) == 1);
    QX_CHECK(v.lower_bound(-1.0) == 0);
}

void test_equal_values() {
    SortedWindow w(5);
    for (double x : {2.0, 1.0, 3.0, 2.0}) w.push(x);
    QX_CHECK(same_seq(w.values(), {1.0, 2.0, 2.0, 3.0}));
    // A new copy's position is that of the first equal value.
    QX_CHECK(w.lower_bound(2.0) == 1);
    QX_CHECK(w.lower_bound(2.5) == 3);
    QX_CHECK(w.lower_bound(0.0) == 0);
    QX_CHECK(w.lower_bound(9.0) == 4);
    QX_CHECK(w.lower_bound(-0.0) == 0);
    w.push(2.0);
    QX_CHECK(same_seq(w.values(), {1.0, 2.0, 2.0, 2.0, 3.0}));
    // Each eviction of a 2 takes exactly one copy.
    w.push(7.0);  // evicts 2
    QX_CHECK(same_seq(w.values(), {1.0, 2.0, 2.0, 3.0, 7.0}));
    w.push(7.0);  // evicts 1
    w.push(7.0);  // evicts 3
    QX_CHECK(same_seq(w.values(), {2.0, 2.0, 7.0, 7.0, 7.0}));
    w.push(7.0);  // evicts 2
    QX_CHECK(same_seq(w.values(), {2.0, 7.0, 7.0, 7.0, 7.0}));

    SortedWindow all(4);
    for (int k = 0; k < 10; ++k) {
        all.push(5.0);
        QX_CHECK(all.values().size() == std::min<std::size_t>(k + 1, 4));
    }
}

void test_period_one() {
    SortedWindow w(1);
    QX_CHECK(!w.is_full());
    for (double x : {3.0, -1.0, 0.0, -0.0, 8.5}) {
        w.push(x);
        QX_CHECK(w.is_full());
        QX_CHECK(w.size() == 1);
        QX_CHECK(same_seq(w.values(), {x}));
        QX_CHECK(same_bits(sorted_quantile(w.values(), 0.0), x));
        QX_CHECK(same_bits(sorted_quantile(w.values(), 0.37), x));
        QX_CHECK(same_bits(sorted_quantile(w.values(), 1.0), x));
        QX_CHECK(same_bits(w.oldest(), x) && same_bits(w.newest(), x));
    }
}

// Deterministic pseudo-random stream drawn from a small pool (many ties, both zeros).
struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
};

void test_against_reference() {
    // Short windows count positions, long ones search; moves past 64 values
    // take another path: periods on both sides of each. NaNs and infinities
    // sort at the ends even though they compare with nothing or everything.
    const double pool[] = {-0.0, 0.0, 1.0, -1.0, 2.5, 2.5, -3.75, 1e-300, -1e300, 4.0, 0.1, 0.2,
                           QNAN, neg_nan(), INF, -INF};
    for (std::size_t period : {1u, 2u, 3u, 5u, 8u, 17u, 31u, 32u, 33u, 64u, 65u, 150u}) {
        SortedWindow w(period);
        std::deque<double> ref;
        const double* storage = w.values().data();
        Lcg rng{period * 977 + 1};
        bool ok = true;
        for (int step = 0; step < 2000; ++step) {
            const double x = pool[rng.next() % (sizeof pool / sizeof pool[0])];
            w.push(x);
            ref.push_back(x);
            if (ref.size() > period) ref.pop_front();
            std::vector<double> sorted(ref.begin(), ref.end());
            std::sort(sorted.begin(), sorted.end(),
                      [](double a, double b) { return qx::total_order_key(a) < qx::total_order_key(b); });
            ok = ok && same_seq(w.values(), sorted);
            ok = ok && same_seq(std::span<const double>(arrival(w)), std::vector<double>(ref.begin(), ref.end()));
            ok = ok && w.size() == ref.size() && w.is_full() == (ref.size() == period);
            ok = ok && same_bits(w.oldest(), ref.front()) && same_bits(w.newest(), ref.back());
            for (std::size_t i = 0; ok && i < ref.size(); ++i) ok = same_bits(w.arrival_at(i), ref[i]);
        }
        QX_CHECK(ok);
        // The buffers are never reallocated.
        QX_CHECK(w.values().data() == storage);
    }
}

void test_arrival_parts() {
    SortedWindow w(4);
    for (double x : {1.0, 2.0, 3.0}) w.push(x);
    auto [a, b] = w.arrival_parts();
    QX_CHECK(a.size() == 3 && b.empty());
    for (double x : {4.0, 5.0, 6.0}) w.push(x);  // ring wraps: oldest 3 at slot 2
    auto [c, d] = w.arrival_parts();
    QX_CHECK(same_seq(c, {3.0, 4.0}));
    QX_CHECK(same_seq(d, {5.0, 6.0}));
}

void test_quantile() {
    const std::vector<double> s = {1.0, 2.0, 3.0, 4.0};
    QX_CHECK(same_bits(sorted_quantile(s, 0.5), 2.5));
    QX_CHECK(same_bits(sorted_quantile(s, 0.25), 1.75));
    QX_CHECK(same_bits(sorted_quantile(s, 1.0), 4.0));
    QX_CHECK(same_bits(sorted_quantile(s, 0.0), 1.0));
    QX_CHECK(same_bits(sorted_quantile(s, 0.75), 3.25));
    // Out-of-range fractions: above 1 saturates to the top, NaN gives NaN
    // through the interpolation (index 0), below 0 extrapolates from index 0.
    QX_CHECK(same_bits(sorted_quantile(s, 2.0), 4.0));
    QX_CHECK(same_bits(sorted_quantile(s, INF), 4.0));
    QX_CHECK(std::isnan(sorted_quantile(s, QNAN)));
    QX_CHECK(same_bits(sorted_quantile(s, -0.5), 1.5));  // pos -1.5, f -2, i 0: 1 * 0.5 + 1
    // Window read: quantiles of a full window of 1..4 after evictions.
    SortedWindow w(4);
    for (double x : {9.0, 4.0, 3.0, 2.0, 1.0}) w.push(x);
    QX_CHECK(same_bits(sorted_quantile(w.values(), 0.5), 2.5));

    // The interpolation is (hi - lo) * (pos - f) + lo with the product rounded
    // on its own. Over a spread of inputs it must match that formula bit for
    // bit, and at least one case must differ from the fused form.
    bool exact = true;
    int fused_differs = 0;
    Lcg rng{12345};
    for (int k = 0; k < 20000; ++k) {
        std::vector<double> v(7);
        for (double& x : v) x = static_cast<double>(rng.next() % 1000003) / 997.0 - 300.0;
        std::sort(v.begin(), v.end());
        const double q = static_cast<double>(rng.next() % 100001) / 100000.0;
        const double pos = 6.0 * q;
        const double f = std::floor(pos);
        const std::size_t i = static_cast<std::size_t>(f);
        double expect;
        double fused;
        if (i >= 6) {
            expect = fused = v[6];
        } else {
            volatile double prod = (v[i + 1] - v[i]) * (pos - f);
            expect = prod + v[i];
            fused = std::fma(v[i + 1] - v[i], pos - f, v[i]);
        }
        const double got = sorted_quantile(v, q);
        exact = exact && same_bits(got, expect);
        if (!same_bits(got, fused)) ++fused_differs;
    }
    QX_CHECK(exact);
    QX_CHECK(fused_differs > 0);

    // An even-count median is lo + (hi - lo) * 0.5, not (lo + hi) / 2:
    // for 0.1 and 0.7 the first gives 0.4, the second 0.39999999999999997.
    const std::vector<double> pair = {0.1, 0.7};
    QX_CHECK(same_bits(sorted_quantile(pair, 0.5), 0.4));
    QX_CHECK(!same_bits(sorted_quantile(pair, 0.5), 0.39999999999999997));
    const std::vector<double> four = {0.0, 0.3, 0.9, 5.0};
    QX_CHECK(same_bits(sorted_quantile(four, 0.5), 0.6000000000000001));
}

void test_saturating_index() {
    QX_CHECK(qx::saturating_index(QNAN) == 0);
    QX_CHECK(qx::saturating_index(-1.0) == 0);
    QX_CHECK(qx::saturating_index(-INF) == 0);
    QX_CHECK(qx::saturating_index(-0.0) == 0);
    QX_CHECK(qx::saturating_index(3.0) == 3);
    QX_CHECK(qx::saturating_index(1e300) == std::numeric_limits<std::size_t>::max());
    QX_CHECK(qx::saturating_index(INF) == std::numeric_limits<std::size_t>::max());
    QX_CHECK(qx::saturating_index(18446744073709549568.0) == 18446744073709549568ULL);
}

void test_clear() {
    SortedWindow w(4);
    const double* storage = w.values().data();
    for (double x : {5.0, 6.0, 7.0, 8.0, 9.0}) w.push(x);
    QX_CHECK(w.is_full());
    w.clear();
    QX_CHECK(w.size() == 0 && w.empty() && !w.is_full() && w.values().empty());
    for (double x : {3.0, 1.0, 2.0}) {
        w.push(x);
        QX_CHECK(!w.is_full());
    }
    w.push(0.5);
    QX_CHECK(w.is_full());
    QX_CHECK(same_seq(w.values(), {0.5, 1.0, 2.0, 3.0}));
    QX_CHECK(same_seq(std::span<const double>(arrival(w)), {3.0, 1.0, 2.0, 0.5}));
    w.push(4.0);  // the first value after the clear leaves
    QX_CHECK(same_seq(w.values(), {0.5, 1.0, 2.0, 4.0}));
    QX_CHECK(w.values().data() == storage);
    QX_CHECK(w.period() == 4);
}

void test_arrival_only() {
    SortedWindow w(3);
    for (double x : {1.0, 2.0}) {
        w.push_arrival_only(x);
        QX_CHECK(!w.is_full());
    }
    w.push_arrival_only(3.0);
    w.push_arrival_only(4.0);
    QX_CHECK(w.is_full());
    QX_CHECK(w.values().empty());
    QX_CHECK(same_seq(std::span<const double>(arrival(w)), {2.0, 3.0, 4.0}));
    w.clear();
    QX_CHECK(w.empty());
}

}  // namespace

int main() {
    test_key_order();
    test_signed_zeros();
    test_equal_values();
    test_period_one();
    test_against_reference();
    test_arrival_parts();
    test_quantile();
    test_saturating_index();
    test_clear();
    test_arrival_only();
    QX_TEST_MAIN_END();
}
