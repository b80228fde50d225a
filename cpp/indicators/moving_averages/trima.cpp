#include "indicators/moving_averages/trima.hpp"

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

std::optional<double> trima_update(TrimaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto a = sma_update(s.first_sma, x);
    if (!a) return std::nullopt;
    return sma_update(s.second_sma, *a);
}

void trima_batch(TrimaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, trima_update);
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
