// Native tests of the batches that run several segments of a rebuilt window
// side by side (the regression family: LinearRegression, TSF,
// LINEARREG_INTERCEPT, LinRegSlope, LinRegAngle; the two-sum window: Variance,
// ZScore, CoefficientOfVariation) against their steps row by row: rows bit for
// bit, and states that go on to give the same rows through the step and
// through another batch. Window lengths on both sides of the gathered-window
// limit, lengths around the segment groups, non-finite values that break the
// finite stretches just before, at and after a rebuild, flat stretches, huge
// and tiny values, fresh states and states fed first (which shifts the
// rebuild rhythm against the rows), at every processor level; windows that
// narrow far below what their sums carried (the residue rule, which the lanes
// judge group by group), and the state a batch leaves; and the test for flat
// windows that runs beside them, against the run pushed row by row.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/base/equal_run.hpp"
#include "indicators/statistics/rolling_moments.hpp"
#include "indicators/trend/linear_regression.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A walk with stretches that reach the special cases: flat runs (a variance
// of exactly 0), a mean of exactly zero, negative values, huge values (sums
// that overflow) and tiny ones.
std::vector<double> series(std::size_t n, std::uint64_t seed) {
    std::vector<double> v = qx::test::walk(n, seed, 100.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = i % 1500;
        if (k >= 300 && k < 420) v[i] = 42.5;
        else if (k >= 500 && k < 540) v[i] = (i % 2 ? 1.0 : -1.0);
        else if (k >= 700 && k < 760) v[i] -= 250.0;
        else if (k >= 900 && k < 905) v[i] *= 1e306;
        else if (k >= 1100 && k < 1160) v[i] *= 1e-300;
    }
    // Lone pairs of equal neighbours (a flat window of two) at every offset
    // of a four-row test, and across the edge of a stretch of 256 rows.
    for (std::size_t i : {1301, 1342, 1383, 1424, 1465, 1536, 1792, 1793})
        if (i < n) v[i] = v[i - 1];
    return v;
}

// The same with non-finite values at the given rows.
std::vector<double> holed(std::vector<double> v, std::initializer_list<std::size_t> rows) {
    std::size_t t = 0;
    for (std::size_t r : rows)
        if (r < v.size()) v[r] = (t++ % 2) ? INF : NaN;
    return v;
}

template <class S, class Update>
std::vector<double> by_step(S& s, std::span<const double> x, Update update) {
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::optional<double> r = update(s, x[i]);
        out[i] = r ? *r : NO_VALUE;
    }
    return out;
}

// The batch against the step from equal states (fresh, or fed `lead` values
// first), then both go on with `more`: the batch state through the step and
// through another batch, the step state through the step.
template <class Make, class Update, class Batch>
void compare(const char* what, std::uint64_t p, Make make, Update update, Batch batch, const std::vector<double>& x,
             const std::vector<double>& lead, const std::vector<double>& more) {
    for (std::size_t fed : {std::size_t{0}, std::size_t{1}, std::size_t{7}, lead.size()}) {
        auto a = make(p).value();
        auto b = make(p).value();
        by_step(a, std::span<const double>(lead).first(fed), update);
        by_step(b, std::span<const double>(lead).first(fed), update);
        std::vector<double> got(x.size());
        batch(a, std::span<const double>(x), std::span<double>(got));
        const std::vector<double> want = by_step(b, x, update);
        auto c = a;
        std::vector<double> again(more.size());
        batch(c, std::span<const double>(more), std::span<double>(again));
        const std::vector<double> next = by_step(a, more, update);
        const std::vector<double> ref = by_step(b, more, update);
        const bool ok = all_same(got, want) && all_same(next, ref) && all_same(again, ref) &&
                        a.is_ready() == b.is_ready() && c.is_ready() == b.is_ready();
        if (!ok) std::fprintf(stderr, "  %s(%llu): n=%zu, %zu fed first\n", what, (unsigned long long)p, x.size(), fed);
        QX_CHECK(ok);
    }
}

void all_classes(std::uint64_t p, const std::vector<double>& x, const std::vector<double>& lead,
                 const std::vector<double>& more) {
    if (p >= 2) {
        compare("LinearRegression", p, linear_regression_state_new, linear_regression_update, linear_regression_batch,
                x, lead, more);
        compare("TSF", p, tsf_state_new, tsf_state_update, tsf_batch, x, lead, more);
        compare("LINEARREG_INTERCEPT", p, linreg_intercept_state_new, linreg_intercept_state_update,
                linreg_intercept_batch, x, lead, more);
        compare("LinRegSlope", p, linreg_slope_state_new, linreg_slope_state_update, linreg_slope_batch, x, lead,
                more);
        compare("LinRegAngle", p, linreg_angle_state_new, linreg_angle_update, linreg_angle_batch, x, lead, more);
    }
    compare("Variance", p, variance_state_new, variance_update, variance_batch, x, lead, more);
    compare("ZScore", p, variance_state_new, z_score_update, z_score_batch, x, lead, more);
    compare("CoefficientOfVariation", p, variance_state_new, coefficient_of_variation_update,
            coefficient_of_variation_batch, x, lead, more);
}

std::vector<double> first(const std::vector<double>& v, std::size_t n) {
    return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n < v.size() ? n : v.size())};
}

void windows(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const std::vector<double> all = series(3200 + 400, 9);
    const std::vector<double> lead(all.begin() + 3200, all.begin() + 3230);
    const std::vector<double> more(all.begin() + 3230, all.end());
    const std::vector<double> body = first(all, 3200);
    for (std::uint64_t p : {1, 2, 3, 14, 20, 64, 256, 257, 300}) {
        const std::size_t P = static_cast<std::size_t>(p);
        // Lengths around the first rebuild and the groups of four segments.
        for (std::size_t n : {std::size_t{0}, P - 1, P, 2 * P, 5 * P - 1, 5 * P, 5 * P + 1, 9 * P + 3, std::size_t{3200}})
            all_classes(p, first(body, n), lead, more);
        // Finite stretches broken just before, at and after rebuild rows and
        // inside a group; a second break shortly after the first.
        for (std::size_t r : {P - 1, 2 * P - 1, 2 * P, 3 * P + 1, 4 * P + P / 2})
            all_classes(p, holed(body, {r, r + 1 + P / 3, r + 5 * P}), lead, more);
        // A non-finite value in the lead moves nothing; one in every few rows
        // leaves no stretch long enough for the lanes.
        std::vector<double> dense = body;
        for (std::size_t i = 5; i < dense.size(); i += 3 * P + 2) dense[i] = NaN;
        all_classes(p, dense, holed(lead, {3}), more);
    }
}

// The state a batch leaves against the step's, field by field (the residue
// counts included, which the lanes take again from the values).
bool same_state(const LinRegState& a, const LinRegState& b) {
    const LinRegWindow& u = a.window;
    const LinRegWindow& v = b.window;
    return u.pivot.has_value() == v.pivot.has_value() && (!u.pivot || same_bits(*u.pivot, *v.pivot)) &&
           same_bits(u.sum_y, v.sum_y) && same_bits(u.sum_xy, v.sum_xy) && same_bits(u.sum_yy, v.sum_yy) &&
           same_bits(u.carried, v.carried) && same_bits(u.floor, v.floor) && u.since_recentre == v.since_recentre;
}
bool same_state(const VarianceState& a, const VarianceState& b) {
    const ShiftedMomentWindow<2>& u = a.window;
    const ShiftedMomentWindow<2>& v = b.window;
    return u.pivot_set == v.pivot_set && same_bits(u.pivot, v.pivot) && same_bits(u.sum1, v.sum1) &&
           same_bits(u.sum2, v.sum2) && same_bits(u.residue.carried2, v.residue.carried2) &&
           same_bits(u.residue.floor2, v.residue.floor2) && u.updates_since_recentre == v.updates_since_recentre;
}

template <class Make, class Update, class Batch>
void compare_state(const char* what, std::uint64_t p, Make make, Update update, Batch batch,
                   const std::vector<double>& x) {
    auto a = make(p).value();
    auto b = make(p).value();
    std::vector<double> got(x.size());
    batch(a, std::span<const double>(x), std::span<double>(got));
    const std::vector<double> want = by_step(b, x, update);
    const bool ok = all_same(got, want) && same_state(a, b);
    if (!ok) std::fprintf(stderr, "  %s(%llu): state after %zu rows\n", what, (unsigned long long)p, x.size());
    QX_CHECK(ok);
}

// The lanes judge each group of four segments from its rebuilds' sums and
// count the residue row by row only where that cannot rule the rule out: the
// step's rows must come out wherever a window narrows far below what its sums
// carried without a value leaving that strands the pivot. Runs that keep
// within 2^-9 or 2^-10 of the walk's steps (the rule rebuilds in them) and
// stretches of prices that move by a tick or stay, put at every offset of the
// first groups (the first or last half of a lane's window, the values the
// fourth lane takes in from the group after it, the end of a stretch), each
// followed by ordinary rows and another such run; also the state the batch
// leaves.
void residue_groups(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const std::vector<double> base = qx::test::walk(5700, 33);
    const std::vector<double> lead(base.begin(), base.begin() + 40);
    const std::vector<double> more = qx::test::walk(300, 34);
    // Windows beyond the gathered ones (300) take their values from the input.
    for (std::uint64_t p : {6, 7, 14, 20, 64, 300}) {
        const std::size_t P = static_cast<std::size_t>(p);
        const std::size_t step = P <= 7 ? 1 : P <= 20 ? 3 : P <= 64 ? 11 : 97;
        for (std::size_t at = P; at < 6 * P + 2; at += step) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<double> x(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at + 12 * P + 40));
                for (std::size_t run : {at, at + 5 * P + 3}) {
                    const double level = x[run];
                    std::uint64_t state = run * 2654435761u + static_cast<std::uint64_t>(kind);
                    double tick = level;
                    for (std::size_t i = run; i < x.size() && i < run + 2 * P + 3; ++i) {
                        state = state * 6364136223846793005u + 1442695040888963407u;
                        const int r = static_cast<int>((state >> 33) % 5);
                        if (kind < 2)
                            x[i] = level + (kind == 0 ? 0x1p-9 : 0x1p-10) * static_cast<double>(r - 2);
                        else
                            x[i] = tick += 0.01 * static_cast<double>(r == 0 ? -1 : r == 1 ? 1 : 0);
                    }
                }
                all_classes(p, x, lead, more);
                // A stretch that ends just after the run.
                std::vector<double> cut = x;
                cut.resize(at + P + 3);
                all_classes(p, cut, lead, more);
                compare_state("LinRegSlope", p, linreg_slope_state_new, linreg_slope_state_update,
                              linreg_slope_batch, x);
                compare_state("LinRegSlope", p, linreg_slope_state_new, linreg_slope_state_update,
                              linreg_slope_batch, cut);
                compare_state("Variance", p, variance_state_new, variance_update, variance_batch, x);
                compare_state("Variance", p, variance_state_new, variance_update, variance_batch, cut);
            }
        }
    }
}

// The flat rows the stretch test finds against the run pushed value by value,
// and the run left behind, for lone equal pairs at every offset of the
// four-row test and around the edges of its stretches, with non-finite
// values among them.
void flat_rows(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const std::vector<double> base = qx::test::walk(1100, 21);
    for (std::size_t at : {1, 2, 3, 4, 5, 255, 256, 257, 511, 700, 1099}) {
        for (int hole = 0; hole < 3; ++hole) {
            std::vector<double> x = base;
            x[at] = x[at - 1];
            if (hole == 1) x[at - 1 > 0 ? at - 2 : 0] = NaN;
            if (hole == 2 && at + 3 < x.size()) x[at + 3] = INF;
            for (std::uint64_t n : {1, 2, 3}) {
                EqualRun fast, slow;
                std::vector<std::size_t> got, want;
                for_each_flat_row(x.data(), x.size(), n, fast, [&](std::size_t r) { got.push_back(r); });
                for (std::size_t r = 0; r < x.size(); ++r) {
                    if (!std::isfinite(x[r])) continue;
                    slow.push(x[r]);
                    if (slow.covers(n)) want.push_back(r);
                }
                const bool ok = got == want && fast.length == slow.length && same_bits(fast.last, slow.last);
                if (!ok) std::fprintf(stderr, "  flat rows: pair at %zu, hole %d, n=%llu\n", at, hole, (unsigned long long)n);
                QX_CHECK(ok);
            }
        }
    }
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) {
        windows(level);
        residue_groups(level);
        flat_rows(level);
    }
    QX_TEST_MAIN_END();
}
