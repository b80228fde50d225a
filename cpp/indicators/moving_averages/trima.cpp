#include "indicators/moving_averages/trima.hpp"

#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

namespace qx {

Result<TrimaState> trima_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    const std::uint64_t first = period - period / 2;
    const std::uint64_t second = checked_add(period / 2, 1);
    auto a = sma_state_new(first);
    if (!a) return a.error();
    auto b = sma_state_new(second);
    if (!b) return b.error();
    return TrimaState{std::move(a).value(), std::move(b).value(), period};
}

// The step feeds the second window exactly the finite values of the first, in
// order, and nothing else touches either window. So the first window runs as
// one batch over the input, the second as one batch over the finite values it
// gave, and the second's outputs go back to the rows they came from: the same
// calls of the same step in the same order, each window taking its own
// shortcut where it applies.
void trima_batch(TrimaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    if (n == 0) return;
    ScratchBorrow scratch(n);
    double* mid = scratch.data();
    sma_batch(s.first_sma, in, {mid, n});
    std::size_t j0 = 0;
    while (j0 < n && !is_finite(mid[j0])) ++j0;
    for (std::size_t i = 0; i < j0; ++i) out[i] = NO_VALUE;
    if (j0 == n) return;
    const std::span<const double> fed{mid + j0, n - j0};
    if (all_finite(fed)) {
        // The usual case: from its first value on, the first window gives one on every row.
        sma_batch(s.second_sma, fed, out.subspan(j0));
        return;
    }
    std::vector<double> packed;
    packed.reserve(fed.size());
    for (double a : fed)
        if (is_finite(a)) packed.push_back(a);
    std::vector<double> second(packed.size());
    sma_batch(s.second_sma, packed, second);
    std::size_t k = 0;
    for (std::size_t i = j0; i < n; ++i) out[i] = is_finite(mid[i]) ? second[k++] : NO_VALUE;
}

namespace {
void sma_pass(const double* x, std::size_t n, std::size_t p, double* out) {
    kernel_by_level(detail::sma_kernel_scalar, detail::sma_kernel_avx2, x, n, p, out);
}
}  // namespace

void trima_batch_fast(TrimaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t period = s.period;
    if (took_exact_batch(s, in, out, period, trima_batch)) return;
    const std::size_t p = s.first_sma.period;
    const std::size_t q = s.second_sma.period;
    {
        ScratchBorrow scratch(n);
        double* mid = scratch.data();
        // First window's averages at mid[p-1 ..), the second's of those at out[n-1 ..).
        sma_pass(in.data(), n, p, mid);
        sma_pass(mid + (p - 1), n - (p - 1), q, out.data() + (p - 1));
    }
    fill_warmup_rows(out, period);
    replay_tail(s, in, period, trima_update);
}

}  // namespace qx
