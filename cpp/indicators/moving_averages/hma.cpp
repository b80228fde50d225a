#include "indicators/moving_averages/hma.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/running_sum.hpp"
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

// Sums that, with values at most FAST_ABS_LIMIT taken over a block, stay
// finite: the lean block then has finite averages and de-lagged values.
bool far_from_overflow(double a, double b, double c, double d) {
    constexpr double far = 1e200;
    return std::fabs(a) <= far && std::fabs(b) <= far && std::fabs(c) <= far && std::fabs(d) <= far;
}

double largest_magnitude(const double* v, std::size_t n) {
    double m = 0.0;
    for (std::size_t k = 0; k < n; ++k) m = std::max(m, std::fabs(v[k]));
    return m;
}

// Whether a block taken without guards and tests of a non-finite value gave
// the step's rows: may_dwarf_bits was false at every push. The inputs, whose
// bits lie in [least_in, largest_in], were positive, normal and at most
// FAST_ABS_LIMIT (so, the sums being far from overflow, every average and
// de-lagged value was finite), and every value leaving the input's windows
// (one they kept before the block, or an input) is at most 2^10 times the
// least input; the de-lagged values, in [least, largest], were positive and
// normal, and every value leaving the root window at most 2^10 times the
// least of them.
bool block_vouched(const double* half, std::size_t h, const double* full, std::size_t f, const double* root,
                   std::size_t r, std::uint64_t least_in, std::uint64_t largest_in, double least, double largest) {
    const double lo = std::bit_cast<double>(least_in);
    const double hi = std::bit_cast<double>(largest_in);
    if (!(least_in >= std::bit_cast<std::uint64_t>(DBL_MIN) &&
          largest_in <= std::bit_cast<std::uint64_t>(FAST_ABS_LIMIT)))
        return false;
    const double leaving_in = std::max({hi, largest_magnitude(half, h), largest_magnitude(full, f)});
    const double leaving = std::max(largest, largest_magnitude(root, r));
    return leaving_in <= DWARF_RATIO * lo && least >= DBL_MIN && leaving <= DWARF_RATIO * least;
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
    // Block by block, first without any test inside the loop: the three
    // averages go without their guards and the tests of a non-finite value,
    // the loop keeping the least and largest input (as bits, which order
    // positive values and put a negative or non-finite one above them all) and
    // de-lagged value, and the block is then asked whether they vouch for it
    // (block_vouched). When they do not, the three windows go back to where
    // they stood and the block is taken row by row: there, rows at which
    // may_dwarf_bits is false for each average's value leaving and arriving go
    // without the guards and the tests, and the first other row (with the two
    // averages of the input taken when only the de-lagged value needs it) goes
    // through the step's own code.
    constexpr std::size_t KEPT_LIMIT = 1024;  // the longest full window taken by blocks
    double kept[KEPT_LIMIT + KEPT_LIMIT / 2 + 64];
    const bool by_blocks = full.period <= KEPT_LIMIT && half.period <= KEPT_LIMIT / 2 && root.period <= 64;
    // After a block the values did not vouch for, the next ones go row by row
    // at once: input that fails (values of both signs, say) pays for the block
    // taken twice only now and then.
    constexpr std::size_t RETRY_AFTER = 8;
    std::size_t unvouched = 0;
    while (i < n) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        bool row_by_row = !by_blocks || unvouched > 0 ||
                          !detail::far_from_overflow(half.weighted_sum, half.sum, full.weighted_sum, full.sum);
        if (unvouched > 0) --unvouched;
        if (!row_by_row) {
            const detail::WmaRun half_before = half, full_before = full, root_before = root;
            double* const kept_half = kept;
            double* const kept_full = kept_half + half.period;
            double* const kept_root = kept_full + full.period;
            std::copy(half.ring, half.ring + half.period, kept_half);
            std::copy(full.ring, full.ring + full.period, kept_full);
            std::copy(root.ring, root.ring + root.period, kept_root);
            std::uint64_t least_in = ~std::uint64_t{0}, largest_in = 0;
            double least = HUGE_VAL, largest = -HUGE_VAL;
            for (std::size_t j = i; j < e; ++j) {
                const double x = in[j];
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
                least_in = bits < least_in ? bits : least_in;
                largest_in = bits > largest_in ? bits : largest_in;
                const double a = half.push_average<false>(x);
                const double b = full.push_average<false>(x);
                const double d = a * 2.0 - b;
                least = d < least ? d : least;
                largest = d > largest ? d : largest;
                out[j] = root.push_average<false>(d);
            }
            if (!detail::block_vouched(kept_half, half.period, kept_full, full.period, kept_root, root.period,
                                       least_in, largest_in, least, largest)) [[unlikely]] {
                half = half_before;
                full = full_before;
                root = root_before;
                std::copy(kept_half, kept_half + half.period, half.ring);
                std::copy(kept_full, kept_full + full.period, full.ring);
                std::copy(kept_root, kept_root + root.period, root.ring);
                row_by_row = true;
                unvouched = RETRY_AFTER;
            }
        }
        for (std::size_t j = i; row_by_row && j < e;) {
            double d = 0.0;
            bool delagged = false;
            for (; j < e; ++j) {
                const double x = in[j];
                if (may_dwarf_bits(half.leaving(), x) | may_dwarf_bits(full.leaving(), x)) [[unlikely]]
                    break;
                const double a = half.push_average<false>(x);
                const double b = full.push_average<false>(x);
                d = a * 2.0 - b;
                if (may_dwarf_bits(root.leaving(), d)) [[unlikely]] {
                    delagged = true;
                    break;
                }
                out[j] = root.push_average<false>(d);
            }
            if (j == e) break;
            if (!delagged) {
                const double x = in[j];
                if (!is_finite(x)) {
                    out[j++] = NO_VALUE;
                    continue;
                }
                const double a = half.push_average(x);
                const double b = full.push_average(x);
                d = a * 2.0 - b;
            }
            out[j++] = is_finite(d) ? root.push_average(d) : NO_VALUE;
        }
        i = e;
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
    MagnitudeBlocks blocks;
    if (!(N >= warm && s.is_fresh() && fast_eligible(in, range, blocks))) {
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
        const std::vector<std::size_t> full_restarts = dominant_evictions(in.data(), N, n, range, blocks);
        const std::vector<std::size_t> half_restarts = dominant_evictions(in.data(), N, h, range, blocks);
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
