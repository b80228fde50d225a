// Ultimate oscillator: buying pressure over true range in three windows,
// weighted 4, 2 and 1 by argument position, on a 0 to 100 scale. The first
// candle only primes the previous close.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct UoPair {
    double bp;  // buying pressure: close - true low
    double tr;  // true range: true high - true low
};

struct UoSums {
    double bp = 0.0;
    double tr = 0.0;
    // Terms other than zero in the window, per sum: a sum whose window holds
    // none (a flat stretch) is exactly 0, not the residue of what left it.
    std::uint64_t bp_terms = 0;
    std::uint64_t tr_terms = 0;
};

[[gnu::always_inline]] inline double uo_magnitude(const UoPair& p) { return magnitude_of(p.bp, p.tr); }

struct UltimateOscillatorState {
    std::optional<double> prev_close;
    std::optional<double> last_value;
    // max + 1 pairs: the pair leaving the longest window is still held when
    // the newest one arrives.
    WindowRing<UoPair> pairs;
    std::uint64_t short_period = 0;
    std::uint64_t mid_period = 0;
    std::uint64_t long_period = 0;
    std::uint64_t max_period = 0;
    // Kept only by adding the entering pair and subtracting the leaving one;
    // rebuilt from the ring only once overflow has made one non-finite or a
    // pair that dwarfs every other in its window leaves it.
    UoSums short_sums;
    UoSums mid_sums;
    UoSums long_sums;
    std::uint64_t pair_count = 0;

    bool is_ready() const { return last_value.has_value(); }
    // max + 1 was representable when the ring was sized.
    std::uint64_t warmup_period() const { return max_period + 1; }
    std::array<std::uint64_t, 3> periods() const { return {short_period, mid_period, long_period}; }
    void reset() {
        prev_close.reset();
        last_value.reset();
        pairs.clear();
        short_sums = UoSums{};
        mid_sums = UoSums{};
        long_sums = UoSums{};
        pair_count = 0;
    }
};

// Any zero window is PeriodZero; no upper limit and no order between them. The
// ring of max + 1 pairs is sized with overflow checks: a size that cannot be
// represented, or a failed reservation, is std::bad_alloc.
Result<UltimateOscillatorState> ultimate_oscillator_state_new(std::uint64_t short_period, std::uint64_t mid_period,
                                                        std::uint64_t long_period);

namespace detail {
// Both sums over the newest min(n, w) pairs, oldest first, when one of them
// is not finite or the pair of magnitude `gone` that left dwarfs the window's
// pairs; else `sums` as they were.
[[gnu::noinline, gnu::cold]] UoSums uo_resum_if_dwarfed(UoSums sums, double gone, RingView<UoPair> ring,
                                                        std::uint64_t w);

// Adds the newest pair and removes the one `w` places before it when the ring
// holds more than `w` pairs (it just left the window).
[[gnu::always_inline]] inline void uo_slide(UoSums& sums, const WindowRing<UoPair>& ring, std::uint64_t w,
                                            const UoPair& p) {
    sums.bp = sums.bp + p.bp;
    sums.tr = sums.tr + p.tr;
    const std::size_t n = ring.size();
    double gone = 0.0;
    UoPair old{0.0, 0.0};
    if (n > w) {
        old = ring[n - 1 - static_cast<std::size_t>(w)];
        sums.bp = sums.bp - old.bp;
        sums.tr = sums.tr - old.tr;
        gone = uo_magnitude(old);
    }
    if (needs_guard(gone, uo_magnitude(p), sums.bp, sums.tr)) [[unlikely]]
        sums = uo_resum_if_dwarfed(sums, gone, ring.view(), w);
    sums.bp_terms = count_nonzero(sums.bp_terms, p.bp, old.bp);
    sums.tr_terms = count_nonzero(sums.tr_terms, p.tr, old.tr);
    hold_sum(sums.bp_terms, sums.bp);
    hold_sum(sums.tr_terms, sums.tr);
}
}  // namespace detail

// Always inlined: the column loop calls it once per row.
[[gnu::always_inline]] inline std::optional<double> ultimate_oscillator_update(UltimateOscillatorState& s,
                                                                            const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double prev = *s.prev_close;
    s.prev_close = c.close;
    const double true_low = c.low < prev ? c.low : prev;
    const double true_high = c.high > prev ? c.high : prev;
    const UoPair p{c.close - true_low, true_high - true_low};
    // A full ring (max + 1 pairs) gives up its oldest pair here, which no
    // window reads any more.
    s.pairs.push(p);
    detail::uo_slide(s.short_sums, s.pairs, s.short_period, p);
    detail::uo_slide(s.mid_sums, s.pairs, s.mid_period, p);
    detail::uo_slide(s.long_sums, s.pairs, s.long_period, p);
    s.pair_count += 1;
    if (s.pair_count < s.max_period) return std::nullopt;
    const double a_short = s.short_sums.tr == 0.0 ? 2.0 : (s.short_sums.bp / s.short_sums.tr) * 4.0;
    const double a_mid = s.mid_sums.tr == 0.0 ? 1.0 : (s.mid_sums.bp / s.mid_sums.tr) * 2.0;
    const double a_long = s.long_sums.tr == 0.0 ? 0.5 : s.long_sums.bp / s.long_sums.tr;
    const double v = ((a_mid + a_short) + a_long) * 100.0 / 7.0;
    s.last_value = v;
    return v;
}

// The column batch (high, low, close). Blocks whose rows all pass the candle
// checks slide the sums row by row and then divide two rows at a time; from
// the first block with a failing row on, the shared candle-column loop runs
// row by row, so that row raises with the rows before it applied. The same
// doubles and the same state as the step.
Status ultimate_oscillator_batch(UltimateOscillatorState& s, std::span<const double> high,
                                 std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
