// Core services: column validators at every processor level the machine runs,
// the eligibility scan, the scratch buffer, and the error and number texts
// Python never shows.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "check.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

using namespace qx;

namespace {

struct Columns {
    std::vector<double> o, h, l, c, v;
};

Columns valid_rows(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Columns k;
    for (std::size_t i = 0; i < n; ++i) {
        const double lo = 100.0 * u(g), hi = lo + 5.0 * u(g);
        k.l.push_back(lo);
        k.h.push_back(hi);
        k.o.push_back(lo + (hi - lo) * u(g));
        k.c.push_back(lo + (hi - lo) * u(g));
        k.v.push_back(1000.0 * u(g));
    }
    return k;
}

// Whether the candle checks accept every row (the validators' reference).
bool rows_accepted(const Columns& k, double bound) {
    for (std::size_t i = 0; i < k.o.size(); ++i) {
        if (candle_problem(k.o[i], k.h[i], k.l[i], k.c[i], k.v[i])) return false;
        if (std::fabs(k.h[i]) > bound || std::fabs(k.l[i]) > bound || k.v[i] > bound) return false;
    }
    return true;
}

void validators_agree_at_every_level() {
    const double big = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 12u, 13u, 29u}) {
        for (std::size_t bad = 0; bad <= n; ++bad) {
            for (int kind = 0; kind < 5; ++kind) {
                Columns k = valid_rows(n, static_cast<unsigned>(n * 31 + bad));
                if (bad < n) {
                    switch (kind) {
                        case 0: k.v[bad] = -0.0; break;  // accepted
                        case 1: k.v[bad] = nan; break;
                        case 2: k.o[bad] = std::nextafter(k.h[bad], big); break;
                        case 3: k.c[bad] = std::nextafter(k.l[bad], -big); break;
                        case 4: k.h[bad] = 2e100; break;  // valid, beyond the fast bound
                    }
                }
                for (double bound : {big, FAST_ABS_LIMIT}) {
                    const bool expected = rows_accepted(k, bound);
                    for (SimdLevel lv : test::simd_levels()) {
                        const test::SimdLevelGuard forced(lv);
                        QX_CHECK(validate_ohlcv_columns(k.o, k.h, k.l, k.c, k.v, bound) == expected);
                        bool hlc = true;
                        for (std::size_t i = 0; i < n; ++i)
                            hlc &= std::isfinite(k.h[i]) && std::isfinite(k.l[i]) && k.l[i] <= k.c[i] &&
                                   k.c[i] <= k.h[i];
                        QX_CHECK(validate_hlc_columns(k.h, k.l, k.c) == hlc);
                    }
                }
            }
        }
    }
}

// The midpoints of the leading good rows stop at the first bad row, whatever
// lane it falls in, and equal safe_midpoint bit for bit, also beyond HALF_MAX.
void midpoints_agree_at_every_level() {
    const double big = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 13u, 31u}) {
        for (std::size_t bad = 0; bad <= n; ++bad) {
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<double> h(n), l(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // Every third row near the top of the range, where the halves are summed.
                    const double scale = i % 3 == 0 ? 1.5e308 : 100.0;
                    const double a = u(rng) * scale, b = u(rng) * scale;
                    h[i] = a > b ? a : b;
                    l[i] = a > b ? b : a;
                }
                if (bad < n) {
                    switch (kind) {
                        case 0: h[bad] = nan; break;
                        case 1: l[bad] = -std::numeric_limits<double>::infinity(); break;
                        case 2: l[bad] = std::nextafter(h[bad], big); break;
                        case 3: h[bad] = big; l[bad] = big; break;  // valid: only the halves stay finite
                    }
                }
                std::size_t expected = n;
                for (std::size_t i = 0; i < n; ++i)
                    if (!(std::isfinite(h[i]) && std::isfinite(l[i]) && l[i] <= h[i])) {
                        expected = i;
                        break;
                    }
                for (SimdLevel lv : test::simd_levels()) {
                    const test::SimdLevelGuard forced(lv);
                    std::vector<double> mid(n, -1.0);
                    const std::size_t got = high_low_midpoints(h.data(), l.data(), n, mid.data());
                    QX_CHECK(got == expected);
                    for (std::size_t i = 0; i < expected && i < got; ++i)
                        QX_CHECK(test::same_bits(mid[i], safe_midpoint(h[i], l[i])));
                }
            }
        }
    }
}

// log_ratios gives log_ratio's bits for every pair, wherever the pair falls
// (the first row, against `before`; the rows divided four at a time; the
// rows after them), also where the quotient is not a normal double or either
// side is not a price at all.
void log_ratios_are_log_ratio() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max(), least = std::numeric_limits<double>::min();
    const std::vector<double> odd = {0.0,   -0.0,  5e-324, 4e-320, 1e-310, least, 1e-300, 0.5,  1.0, 100.0,
                                     100.0, 1e300, big,    inf,    -inf,   nan,   -1.0,   -1e-300};
    const std::size_t len = 11;
    for (double a : odd)
        for (double b : odd)
            for (std::size_t at = 0; at < len; ++at) {
                // Ordinary prices around the pair, the pair (b, a) ending at row `at`.
                std::vector<double> x(len);
                for (std::size_t k = 0; k < len; ++k) x[k] = 100.0 + static_cast<double>(k) * 0.25;
                double before = 99.5;
                x[at] = a;
                (at == 0 ? before : x[at - 1]) = b;
                std::vector<double> got(len);
                log_ratios(before, x.data(), len, got.data());
                for (std::size_t k = 0; k < len; ++k)
                    QX_CHECK(test::same_bits(got[k], log_ratio(x[k], k == 0 ? before : x[k - 1])));
            }
}

void eligibility_scan() {
    std::vector<double> xs(1000, 1e100);
    QX_CHECK(fast_eligible(xs));
    xs[999] = -1e100;
    QX_CHECK(fast_eligible(xs));
    xs[600] = std::nextafter(1e100, 2e100);
    QX_CHECK(!fast_eligible(xs));
    xs[600] = std::numeric_limits<double>::quiet_NaN();
    QX_CHECK(!fast_eligible(xs));
    xs[600] = -std::numeric_limits<double>::infinity();
    QX_CHECK(!fast_eligible(xs));
    QX_CHECK(fast_eligible(std::span<const double>()));
    // The same verdict with the magnitude range of the same pass.
    std::vector<double> ys(1001, 3.0);
    ys[7] = -0.5;
    ys[1000] = -1e100;  // in the last, short block
    MagnitudeRange r{};
    QX_CHECK(fast_eligible(ys, r) && r.lo == 0.5 && r.hi == 1e100);
    ys[513] = std::numeric_limits<double>::quiet_NaN();
    QX_CHECK(!fast_eligible(ys, r));
    ys[513] = std::nextafter(-1e100, -2e100);
    QX_CHECK(!fast_eligible(ys, r));
}

// The rows where a value leaves its window while more than 2^10 times every
// value kept: a spike (either sign) one window after it arrived, the second
// of two neighbouring spikes only (the first leaves while the second is
// kept), the last non-zero value before a window of zeros; a ratio of exactly
// 2^10 is not enough; a window of 1 compares neighbours.
void dominant_eviction_rows() {
    using Rows = std::vector<std::size_t>;
    std::vector<double> x(60, 100.0);
    QX_CHECK(dominant_evictions(x.data(), x.size(), 5).empty());
    x[10] = 1e15;
    x[30] = -1e15;
    x[31] = 3e14;
    QX_CHECK((dominant_evictions(x.data(), x.size(), 5) == Rows{15, 36}));
    QX_CHECK((dominant_evictions(x.data(), x.size(), 1) == Rows{11, 32}));
    std::vector<double> zeros(20, 0.0);
    zeros[3] = 2.5;
    zeros[4] = -0.0;
    QX_CHECK((dominant_evictions(zeros.data(), zeros.size(), 4) == Rows{7}));
    std::vector<double> edge = {1024.0, 1.0, 1.0, 1.0, 1.0};
    QX_CHECK(dominant_evictions(edge.data(), edge.size(), 2).empty());
    edge[0] = std::nextafter(1024.0, 2048.0);
    QX_CHECK((dominant_evictions(edge.data(), edge.size(), 2) == Rows{2}));
    QX_CHECK(dominant_evictions(edge.data(), edge.size(), 5).empty());  // never leaves
}

// The rows of dominant_evictions straight from their definition.
std::vector<std::size_t> dominant_rows_by_definition(const std::vector<double>& x, std::size_t w) {
    std::vector<std::size_t> rows;
    for (std::size_t t = w; t < x.size(); ++t) {
        bool all = true;
        for (std::size_t k = t - w + 1; k <= t; ++k) all = all && std::fabs(x[t - w]) > DWARF_RATIO * std::fabs(x[k]);
        if (all) rows.push_back(t);
    }
    return rows;
}

// The blocks' ranges fast_eligible keeps, and dominant_evictions over them,
// at every level: a walk whose level wanders over many orders of magnitude
// (no block of it may dominate, the whole range does not rule that out), with
// spikes of either sign and values falling a thousandfold at once placed on
// and around the blocks' edges, for windows shorter than a block and longer
// than one, on series ending amid a block and at its end. Each gives the
// rows by the definition, and the whole range and the blocks' the very
// magnitudes of a pass of their own.
void dominant_evictions_by_blocks() {
    for (SimdLevel level : test::simd_levels()) {
        test::SimdLevelGuard guard(level);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> step(0.0, 0.05);
        for (const std::size_t n : {std::size_t{3000}, std::size_t{2048}, std::size_t{700}}) {
            std::vector<double> walk(n);
            double v = 1.0;
            for (double& e : walk) e = v *= std::exp(step(rng));
            for (int shape = 0; shape < 4; ++shape) {
                std::vector<double> x = walk;
                for (const std::size_t at : {std::size_t{511}, std::size_t{512}, std::size_t{1024} - 3, std::size_t{1535},
                                             std::size_t{1536}, std::size_t{2047}, std::size_t{2600}}) {
                    if (at >= n) continue;
                    if (shape == 1) x[at] *= 1e6;
                    if (shape == 2) x[at] *= -1e6;
                    if (shape == 3)  // a fall of 2^12 from here on
                        for (std::size_t k = at; k < n; ++k) x[k] *= 0x1p-12;
                }
                MagnitudeRange whole{}, range{};
                MagnitudeBlocks blocks;
                QX_CHECK(fast_eligible(x, whole));
                QX_CHECK(fast_eligible(x, range, blocks));
                QX_CHECK(range.lo == whole.lo && range.hi == whole.hi);
                QX_CHECK(blocks.range.size() == (n + MAGNITUDE_BLOCK - 1) / MAGNITUDE_BLOCK);
                for (std::size_t k = 0; k < blocks.range.size(); ++k) {
                    double lo = INFINITY, hi = 0.0;
                    for (std::size_t i = k * MAGNITUDE_BLOCK; i < n && i < (k + 1) * MAGNITUDE_BLOCK; ++i) {
                        lo = std::fmin(lo, std::fabs(x[i]));
                        hi = std::fmax(hi, std::fabs(x[i]));
                    }
                    QX_CHECK(blocks.range[k].lo == lo && blocks.range[k].hi == hi);
                }
                for (const std::size_t w : {std::size_t{1}, std::size_t{5}, std::size_t{20}, std::size_t{511},
                                            std::size_t{512}, std::size_t{600}, std::size_t{1100}}) {
                    const std::vector<std::size_t> want = dominant_rows_by_definition(x, w);
                    QX_CHECK(dominant_evictions(x.data(), n, w, range, blocks) == want);
                    QX_CHECK(dominant_evictions(x.data(), n, w, range) == want);
                    QX_CHECK(dominant_evictions(x.data(), n, w) == want);
                }
            }
        }
    }
}

void scratch_reuse_and_nesting() {
    {
        ScratchBorrow a(10000);
        a.data()[9999] = 1.0;
    }
    const std::size_t cap = scratch_capacity();
    {
        ScratchBorrow b(100);
        QX_CHECK(b.span().size() == 100);
    }
    QX_CHECK(scratch_capacity() == cap);
    ScratchBorrow outer(5);
    bool nested_refused = false;
    try {
        ScratchBorrow inner(5);
    } catch (const InternalError&) {
        nested_refused = true;
    }
    QX_CHECK(nested_refused);
}

// The displayed texts reach Python and are checked there; the debug forms do not.
void error_texts() {
    QX_CHECK(CoreError::non_positive_multiplier().debug() == "NonPositiveMultiplier");
    QX_CHECK(CoreError::invalid_period("a \"b\"").debug() == "InvalidPeriod { message: \"a \\\"b\\\"\" }");
}

// Parameters are validated before they are printed, so no repr shows these.
void formatting() {
    QX_CHECK(format_double(std::numeric_limits<double>::quiet_NaN()) == "NaN");
    QX_CHECK(format_double(-std::numeric_limits<double>::infinity()) == "-inf");
}

}  // namespace

int main() {
    validators_agree_at_every_level();
    midpoints_agree_at_every_level();
    log_ratios_are_log_ratio();
    eligibility_scan();
    dominant_eviction_rows();
    dominant_evictions_by_blocks();
    scratch_reuse_and_nesting();
    error_texts();
    formatting();
    QX_TEST_MAIN_END();
}
