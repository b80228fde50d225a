// TRIX, TSI, PMO and Coppock: the exact batches against the per-element step,
// bit for bit, at every processor level this machine runs. On AVX2 the first
// three run their stages beside each other in vector registers and vouch for a
// block by its rows' finiteness; the cases aim at what such a test could miss:
// gaps and overflows anywhere (the last row of a block too), a zero previous
// value that hides a non-finite input in a row's value, flat runs, huge and
// tiny scales, and batches split at any row, continuing from the state left.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/coppock.hpp"
#include "indicators/momentum/pmo.hpp"
#include "indicators/momentum/trix.hpp"
#include "indicators/momentum/tsi.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A random walk of n values at `scale`, with now and then a flat stretch, a
// run of zeros, a value near the largest double and `gaps` NaN or infinite
// values at random places.
std::vector<double> rough_walk(std::mt19937_64& rng, std::size_t n, std::size_t gaps, double scale) {
    std::vector<double> v = qx::test::walk(n, rng(), 100.0, 1.0);
    for (double& x : v) x *= scale;
    if (n == 0) return v;
    std::uniform_int_distribution<std::size_t> at(0, n - 1);
    if (n > 20 && rng() % 3 == 0) {
        const std::size_t a = at(rng);
        for (std::size_t i = a; i < n && i < a + 40; ++i) v[i] = v[a];
    }
    if (n > 20 && rng() % 4 == 0) {
        const std::size_t a = at(rng);
        for (std::size_t i = a; i < n && i < a + 12; ++i) v[i] = rng() % 2 ? 0.0 : -0.0;
    }
    if (n > 50 && rng() % 4 == 0) v[at(rng)] = (rng() % 2 ? 1.0 : -1.0) * 1.7e308;
    const double bad[3] = {NaN, INF, -INF};
    for (std::size_t g = 0; g < gaps; ++g) v[at(rng)] = bad[rng() % 3];
    return v;
}

// A NaN row matches any NaN (its sign may come from either operand); rows
// without a value are compared by their bits.
bool same_value(double got, double want, bool present) {
    if (same_bits(got, want)) return true;
    return present && got != got && want != want;
}

// Feeds xs to a fresh state through `batch` in pieces cut at `cuts`, and to
// another through `step`; the rows, and one value more through both states
// (the state the batches left), must agree. Reports the first difference.
template <class State, class Step, class Batch>
bool agrees(const char* name, State a, Step step, Batch batch, const std::vector<double>& xs,
            std::vector<std::size_t> cuts) {
    State b = a;
    const std::size_t n = xs.size();
    std::vector<double> got(n, -1.0), want(n);
    std::vector<char> present(n);
    cuts.push_back(n);
    std::size_t from = 0;
    for (std::size_t c : cuts) {
        if (c < from || c > n) continue;
        batch(a, std::span<const double>(xs.data() + from, c - from), std::span<double>(got.data() + from, c - from));
        from = c;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> r = step(b, xs[i]);
        present[i] = r.has_value();
        want[i] = r ? *r : NaN;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!same_value(got[i], want[i], present[i])) {
            std::fprintf(stderr, "%s (n=%zu): row %zu batch %.17g step %.17g\n", name, n, i, got[i], want[i]);
            return false;
        }
    for (double extra : {101.0, 0.0, 99.5}) {
        const std::optional<double> ra = step(a, extra), rb = step(b, extra);
        if (ra.has_value() != rb.has_value() || (ra && !same_value(*ra, *rb, true))) {
            std::fprintf(stderr, "%s (n=%zu): the state after the batch differs\n", name, n);
            return false;
        }
    }
    return true;
}

constexpr std::size_t LENGTHS[] = {0, 1, 2, 3, 7, 9, 40, 511, 520, 2047, 2048, 2049, 4095, 4096, 4100, 6200};

// Randomised cases: lengths around the blocks and the pieces within them,
// scales 1, 1e300 and 1e-300, gaps in some, cut into one to three batches.
template <class Make, class Step, class Batch>
void randomised(const char* name, Make make, Step step, Batch batch, int cases, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    int bad = 0;
    for (int c = 0; c < cases && bad < 3; ++c) {
        const std::size_t n = LENGTHS[rng() % std::size(LENGTHS)] + (c % 4 == 3 ? rng() % 3000 : 0);
        const double scale = c % 3 == 0 ? 1.0 : (c % 3 == 1 ? 1e300 : 1e-300);
        const std::vector<double> xs = rough_walk(rng, n, c % 3 == 0 ? 0 : rng() % 4, scale);
        std::vector<std::size_t> cuts;
        for (int k = c % 3; k > 0 && n; --k) cuts.push_back(rng() % (n + 1));
        std::sort(cuts.begin(), cuts.end());
        if (!agrees(name, make(), step, batch, xs, cuts)) ++bad;
    }
    QX_CHECK(bad == 0);
}

// `bad` placed at row `at` of a clean walk (values at `scale`), preceded by
// `zeros` zero prices, in one batch and cut just before and after it.
template <class Make, class Step, class Batch>
void placed(const char* name, Make make, Step step, Batch batch, std::size_t n, std::size_t at, std::size_t zeros,
            double bad, double scale = 1.0) {
    std::vector<double> xs = qx::test::walk(n, at * 31 + zeros, 100.0, 1.0);
    for (double& x : xs) x *= scale;
    for (std::size_t i = at >= zeros ? at - zeros : 0; i < at; ++i) xs[i] = 0.0;
    xs[at] = bad;
    QX_CHECK(agrees(name, make(), step, batch, xs, {}));
    QX_CHECK(agrees(name, make(), step, batch, xs, {at, at + 1}));
}

void levels() {
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        for (std::uint64_t p : {1, 2, 3, 30})
            randomised("TRIX", [&] { return trix_state_new(p).value(); }, trix_update, trix_batch, 60, p + 10);
        struct P2 {
            std::uint64_t a, b;
        };
        for (P2 p : {P2{25, 13}, P2{1, 1}, P2{2, 5}, P2{13, 2}})
            randomised("TSI", [&] { return tsi_state_new(p.a, p.b).value(); }, tsi_update, tsi_batch, 60, p.a + 20);
        for (P2 p : {P2{35, 20}, P2{2, 2}, P2{3, 7}})
            randomised("PMO", [&] { return pmo_state_new(p.a, p.b).value(); }, pmo_update, pmo_batch, 60, p.a + 30);
        for (std::array<std::uint64_t, 3> p : {std::array<std::uint64_t, 3>{14, 11, 10}, {1, 1, 1}, {3, 2, 5}})
            randomised("Coppock", [&] { return coppock_state_new(p[0], p[1], p[2]).value(); }, coppock_update,
                       coppock_batch, 40, p[0] + 40);

        // A gap or an overflow at the first, a middle and the last row of a
        // block, and at the very end; after zero prices, TRIX(1)'s triple
        // average and PMO's previous price are zero, so the row's value is
        // 0.0 whatever the input: the block must still go to the step.
        for (std::size_t at : {std::size_t{40}, std::size_t{1000}, std::size_t{2047}, std::size_t{2048},
                               std::size_t{4099}})
            for (double bad : {NaN, INF, -INF, 1.7e308, -1.7e308})
                for (std::size_t zeros : {std::size_t{0}, std::size_t{5}}) {
                    placed("TRIX", [] { return trix_state_new(1).value(); }, trix_update, trix_batch, 4100, at, zeros,
                           bad);
                    placed("TRIX", [] { return trix_state_new(9).value(); }, trix_update, trix_batch, 4100, at, zeros,
                           bad, 1e300);
                    placed("TSI", [] { return tsi_state_new(1, 1).value(); }, tsi_update, tsi_batch, 4100, at, zeros,
                           bad);
                    placed("TSI", [] { return tsi_state_new(25, 13).value(); }, tsi_update, tsi_batch, 4100, at,
                           zeros, bad, 1e300);
                    placed("PMO", [] { return pmo_state_new(2, 2).value(); }, pmo_update, pmo_batch, 4100, at, zeros,
                           bad);
                    placed("PMO", [] { return pmo_state_new(35, 20).value(); }, pmo_update, pmo_batch, 4100, at,
                           zeros, bad, 1e-300);
                }
    }
}

// The rows' values where the carried chains stay finite but a row's value
// does not (a rate against a tiny previous value): the step gives the
// infinity, and so must the batch.
void row_overflow() {
    std::vector<double> xs = qx::test::walk(3000, 5, 100.0, 1.0);
    xs[1500] = 1e-300;
    xs[1501] = 1e300;
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        QX_CHECK(agrees("PMO", pmo_state_new(2, 2).value(), pmo_update, pmo_batch, xs, {}));
        QX_CHECK(agrees("TRIX", trix_state_new(1).value(), trix_update, trix_batch, xs, {}));
        QX_CHECK(agrees("TSI", tsi_state_new(1, 1).value(), tsi_update, tsi_batch, xs, {}));
    }
}

}  // namespace

int main() {
    levels();
    row_overflow();
    QX_TEST_MAIN_END();
}
