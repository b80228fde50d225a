// Native tests of the range oscillators' column batches at each processor
// level: the copy of the row loop built with the fused multiply-add
// instruction (SMI, KasePermissionStochastic) and the one calling the
// library's fma give the per-element step's doubles, rows and state alike.
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/kase_permission_stochastic.hpp"
#include "indicators/momentum/smi.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::same_bits;

namespace {

struct Columns3 {
    std::vector<double> high, low, close;
};

// Builds n rows around a walk from seed. Close is the walk, high sits w above it and low w/2
// below, where w is the absolute value of a second walk (seed + 1) plus 0.25. Since w is at least
// 0.25, high > close > low on every row and no range is zero; for example, spread 0.1 gives w
// 0.35, high c + 0.35 and low c - 0.175.
Columns3 hlc(std::size_t n, std::uint64_t seed) {
    const std::vector<double> c = qx::test::walk(n, seed);
    const std::vector<double> spread = qx::test::walk(n, seed + 1, 0.0, 0.5);
    Columns3 out;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = std::fabs(spread[i]) + 0.25;
        out.high.push_back(c[i] + w);
        out.low.push_back(c[i] - w * 0.5);
        out.close.push_back(c[i]);
    }
    return out;
}

// Open is set to close and volume to zero; neither batch below receives an open column.
Candle candle_at(const Columns3& x, std::size_t i) { return {x.close[i], x.high[i], x.low[i], x.close[i], 0.0, 0}; }

void smi_at_each_level() {
    const Columns3 x = hlc(3000, 17);
    const std::size_t n = x.close.size();
    // The reference is the per-element step over every row, with NO_VALUE where the step gives
    // none, so that batch rows can be compared bit for bit.
    SmiState stepped = std::move(smi_state_new(13, 25, 2)).value();
    std::vector<double> want(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = smi_update(stepped, candle_at(x, i));
        want[i] = v ? *v : NO_VALUE;
    }
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        // The guard keeps the forced level for this loop body, so both batch calls and the state
        // they share run at it.
        const qx::test::SimdLevelGuard forced(level);
        SmiState s = std::move(smi_state_new(13, 25, 2)).value();
        std::vector<double> got(n);
        // Two calls: the second continues from the state the first left.
        const std::size_t half = n / 3;
        QX_CHECK(!smi_batch(s, std::span(x.high).first(half), std::span(x.low).first(half),
                            std::span(x.close).first(half), std::span(got).first(half))
                      .failed());
        QX_CHECK(!smi_batch(s, std::span(x.high).subspan(half), std::span(x.low).subspan(half),
                            std::span(x.close).subspan(half), std::span(got).subspan(half))
                      .failed());
        QX_CHECK(all_same(got, want));
        // Besides the rows, the last value and both smoothed terms must match, so a step after the
        // batch would continue exactly as the stepped state does.
        QX_CHECK(s.last_value && stepped.last_value && same_bits(*s.last_value, *stepped.last_value));
        QX_CHECK(same_bits(s.distance2.value, stepped.distance2.value) &&
                 same_bits(s.range2.value, stepped.range2.value));
    }
}

void kase_at_each_level() {
    const Columns3 x = hlc(3000, 29);
    const std::size_t n = x.close.size();
    KasePermissionStochasticState stepped = std::move(kase_permission_stochastic_state_new(9, 3)).value();
    // Each row holds two outputs, interleaved so that row i's pair sits at 2i and 2i + 1, the
    // layout Rows<2> wraps over got.
    std::vector<double> want(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = kase_permission_stochastic_update(stepped, candle_at(x, i));
        want[2 * i] = v ? (*v)[0] : NO_VALUE;
        want[2 * i + 1] = v ? (*v)[1] : NO_VALUE;
    }
    for (SimdLevel level : qx::test::simd_levels(SimdLevel::Avx2)) {
        const qx::test::SimdLevelGuard forced(level);
        KasePermissionStochasticState s = std::move(kase_permission_stochastic_state_new(9, 3)).value();
        std::vector<double> got(2 * n);
        // Unlike SMI, this is a single call over all rows with no split.
        QX_CHECK(!kase_permission_stochastic_batch(s, x.high, x.low, x.close, Rows<2>{got}).failed());
        QX_CHECK(all_same(got, want));
        QX_CHECK(same_bits(s.slow.value, stepped.slow.value) && same_bits(s.fast.value, stepped.fast.value));
    }
}

}  // namespace

int main() {
    smi_at_each_level();
    kase_at_each_level();
    QX_TEST_MAIN_END();
}
