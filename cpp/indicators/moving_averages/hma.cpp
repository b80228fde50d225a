#include "indicators/moving_averages/hma.hpp"

#include <cmath>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"
#include "indicators/base/wma_run.hpp"

namespace qx {

namespace detail {
void hma_kernel_avx2(const double* x, std::size_t N, std::size_t n, std::size_t h, std::size_t s, double* mid,
                     double* out);

namespace {
// The same stages as the AVX2 kernel, one pass each.
void hma_kernel_scalar(const double* x, std::size_t N, std::size_t n, std::size_t h, std::size_t s, double* mid,
                       double* out) {
    wma_kernel_scalar(x, N, n, out);  // full length, valid from n-1
    wma_kernel_scalar(x, N, h, mid);  // half length, valid from h-1
    for (std::size_t t = n - 1; t < N; ++t) mid[t] = (mid[t] + mid[t]) - out[t];
    wma_kernel_scalar(mid + (n - 1), N - (n - 1), s, out + (n - 1));  // from n+s-2
}

// The stages one pass each, every average starting again from exact sums
// where a value that dwarfs its window leaves it: the input's rows for the
// full and half lengths, and the de-lagged series' own, which a huge input
// fills with huge values for a full length after it.
void hma_kernel_restarting(const double* x, std::size_t N, std::size_t n, std::size_t h, std::size_t s,
                           double* mid, double* out, std::span<const std::size_t> full_restarts,
                           std::span<const std::size_t> half_restarts) {
    wma_kernel_restarting(x, N, n, out, full_restarts);
    wma_kernel_restarting(x, N, h, mid, half_restarts);
    for (std::size_t t = n - 1; t < N; ++t) mid[t] = (mid[t] + mid[t]) - out[t];
    const std::size_t M = N - (n - 1);
    wma_kernel_restarting(mid + (n - 1), M, s, out + (n - 1), dominant_evictions(mid + (n - 1), M, s));
}
}  // namespace
}  // namespace detail

std::uint64_t hull_half_length(std::uint64_t n) { return n == 1 ? 1 : n / 2; }

std::uint64_t hull_root_length(std::uint64_t n) {
    const auto s = static_cast<std::uint64_t>(std::round(std::sqrt(static_cast<double>(n))));
    return s == 0 ? 1 : s;
}

Result<HmaState> hma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    auto half = wma_state_new(hull_half_length(period));
    if (!half) return half.error();
    auto full = wma_state_new(period);
    if (!full) return full.error();
    auto root = wma_state_new(hull_root_length(period));
    if (!root) return root.error();
    return HmaState{std::move(half).value(), std::move(full).value(), std::move(root).value(), period};
}

std::optional<double> hma_update(HmaState& s, double x) {
    const auto c = wma_update(s.half_wma, x);
    const auto d = wma_update(s.full_wma, x);
    if (!c || !d) return std::nullopt;
    return wma_update(s.root_wma, (*c + *c) - *d);
}

void hma_batch(HmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i < n && !(s.half_wma.is_ready() && s.full_wma.is_ready() && s.root_wma.is_ready()); ++i) {
        const auto v = hma_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    if (i == n) return;
    if (!s.half_wma.is_ready() || !s.full_wma.is_ready() || !s.root_wma.is_ready())
        internal_error("a steady run needs a full window");
    detail::WmaRun half(s.half_wma), full(s.full_wma), root(s.root_wma);
    // Rows at which may_dwarf_bits is false for each average's value leaving
    // and arriving go without the guards and the tests of a non-finite value;
    // the loop stops at the first other row (with the two averages of the
    // input taken when only the de-lagged value needs the step), which the
    // step's own code finishes. Nothing is called inside the loop.
    while (i < n) {
        double d = 0.0;
        bool delagged = false;
        for (; i < n; ++i) {
            const double x = in[i];
            if (may_dwarf_bits(half.leaving(), x) | may_dwarf_bits(full.leaving(), x)) [[unlikely]]
                break;
            const double a = half.push_average<false>(x);
            const double b = full.push_average<false>(x);
            d = a * 2.0 - b;
            if (may_dwarf_bits(root.leaving(), d)) [[unlikely]] {
                delagged = true;
                break;
            }
            out[i] = root.push_average<false>(d);
        }
        if (i == n) break;
        if (!delagged) {
            const double x = in[i];
            if (!is_finite(x)) {
                out[i++] = NO_VALUE;
                continue;
            }
            const double a = half.push_average(x);
            const double b = full.push_average(x);
            d = a * 2.0 - b;
        }
        out[i++] = is_finite(d) ? root.push_average(d) : NO_VALUE;
    }
    half.store(s.half_wma);
    full.store(s.full_wma);
    root.store(s.root_wma);
}

void hma_batch_fast(HmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t N = in.size();
    const std::size_t n = s.period;
    const std::size_t h = s.half_wma.period;
    const std::size_t r = s.root_wma.period;
    const std::size_t warm = n + r - 1;
    MagnitudeRange range;
    if (!(N >= warm && s.is_fresh() && fast_eligible(in, range))) {
        hma_batch(s, in, out);
        return;
    }
    {
        ScratchBorrow scratch(N);
        // Rows before n-1 are NaN from the start: the de-lagged series reads
        // them (and is never read there itself).
        fill_warmup_rows(out, n);
        // Input without a value that dwarfs the windows it leaves (ordinary
        // input: no pass beyond the range test) takes the fused kernel.
        const std::vector<std::size_t> full_restarts = dominant_evictions(in.data(), N, n, range);
        const std::vector<std::size_t> half_restarts = dominant_evictions(in.data(), N, h, range);
        if (full_restarts.empty() && half_restarts.empty())
            kernel_by_level(detail::hma_kernel_scalar, detail::hma_kernel_avx2, in.data(), N, n, h, r,
                            scratch.data(), out.data());
        else
            detail::hma_kernel_restarting(in.data(), N, n, h, r, scratch.data(), out.data(), full_restarts,
                                          half_restarts);
    }
    fill_warmup_rows(out, warm);
    replay_tail(s, in, warm, hma_update);
}

Result<EhmaState> ehma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    EhmaState s;
    s.period = period;
    s.half_ema = EmaState::with_period(hull_half_length(period));
    s.full_ema = EmaState::with_period(period);
    s.root_ema = EmaState::with_period(hull_root_length(period));
    return s;
}

std::optional<double> ehma_update(EhmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto a = ema_update(s.half_ema, x);
    const auto b = ema_update(s.full_ema, x);
    if (!a || !b) return std::nullopt;
    const double d = (*a + *a) - *b;
    if (!is_finite(d)) return std::nullopt;
    return ema_update(s.root_ema, d);
}

void ehma_batch(EhmaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<ehma_update>); });
}

}  // namespace qx
