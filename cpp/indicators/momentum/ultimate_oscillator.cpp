#include "indicators/momentum/ultimate_oscillator.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <limits>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

namespace qx {

Result<UltimateOscillatorState> ultimate_oscillator_state_new(std::uint64_t short_period, std::uint64_t mid_period,
                                                        std::uint64_t long_period) {
    if (short_period == 0 || mid_period == 0 || long_period == 0) return CoreError::period_zero();
    std::uint64_t max = short_period;
    if (mid_period > max) max = mid_period;
    if (long_period > max) max = long_period;
    const std::uint64_t capacity = checked_add(max, 1);
    checked_mul(capacity, sizeof(UoPair));
    UltimateOscillatorState s;
    s.pairs = WindowRing<UoPair>(capacity);
    s.short_period = short_period;
    s.mid_period = mid_period;
    s.long_period = long_period;
    s.max_period = max;
    return s;
}

namespace detail {

UoSums uo_resum_if_dwarfed(UoSums sums, double gone, RingView<UoPair> ring, std::uint64_t w) {
    const std::size_t n = ring.size();
    const std::size_t from = n > w ? n - static_cast<std::size_t>(w) : 0;
    const bool finite = is_finite(sums.bp) && is_finite(sums.tr);
    if (finite && !dwarfs(gone, [&](auto&& f) {
            for (std::size_t k = from; k < n; ++k) f(uo_magnitude(ring[k]));
        }))
        return sums;
    double bp = 0.0, tr = 0.0;
    for (std::size_t k = from; k < n; ++k) {
        bp += ring[k].bp;
        tr += ring[k].tr;
    }
    return UoSums{bp, tr, sums.bp_terms, sums.tr_terms};
}

}  // namespace detail

namespace {

// Rows a block slides before dividing (at least; a block also spans twice the
// longest window so that copying the pairs it reaches back to stays cheap).
constexpr std::size_t UO_BLOCK = 256;

// Per block, in one scratch borrow: the pairs the windows reach back to and
// the block's own pairs (history), then the six sums of every row.
struct UoBlockSums {
    double* sbp;
    double* str;
    double* mbp;
    double* mtr;
    double* lbp;
    double* ltr;
};

// Buying pressure and true range of rows [0, m) against the close before
// each; gives the last close.
double uo_pair_rows(const double* hi, const double* lo, const double* c, std::size_t m, double prev, double* ob,
                    double* ot) {
    for (std::size_t k = 0; k < m; ++k) {
        const double h = hi[k], l = lo[k];
        const double true_low = l < prev ? l : prev;
        const double true_high = h > prev ? h : prev;
        prev = c[k];
        ob[k] = prev - true_low;
        ot[k] = true_high - true_low;
    }
    return prev;
}

// The ring as m pushes of the block's pairs leave it. Into a full ring, only
// the last pushes that stay matter; pushes are skipped in whole turns of the
// ring, so the slots and the oldest position come out as pushing all.
void uo_keep_pairs(WindowRing<UoPair>& ring, const double* bp, const double* tr, std::size_t m) {
    std::size_t k = 0;
    const std::size_t cap = ring.capacity();
    if (ring.full() && m > cap) k = (m - cap) / cap * cap;
    for (; k < m; ++k) ring.push(UoPair{bp[k], tr[k]});
}

// The count of terms other than zero and the sum it holds, moved by one row
// as the step moves them.
[[gnu::always_inline]] inline void uo_count_row(std::uint64_t& c, double& sum, double in, double out) {
    c = count_nonzero(c, in, out);
    hold_sum(c, sum);
}

// The three windows' sums over the block's rows [0, m), as the step slides
// them: add the entering pair, then take away the one leaving (w places back
// in the history, when it exists). `bp`, `tr` hold `h` older pairs and then
// the block's pairs. The six sums are independent chains, run side by side.
// Counted: some pair of the history or the block has a zero term, so the
// counts of terms other than zero move and a window of zeros holds 0 (else
// every window holds only terms other than zero and its counts stay full).
template <bool Counted>
void uo_window_rows(UltimateOscillatorState& s, const double* bp, const double* tr, std::size_t h, std::size_t m,
                    const UoBlockSums& t) {
    const std::size_t sw = static_cast<std::size_t>(s.short_period), mw = static_cast<std::size_t>(s.mid_period),
                      lw = static_cast<std::size_t>(s.long_period);
    double sb = s.short_sums.bp, st = s.short_sums.tr;
    double mb = s.mid_sums.bp, mt = s.mid_sums.tr;
    double lb = s.long_sums.bp, lt = s.long_sums.tr;
    std::uint64_t csb = s.short_sums.bp_terms, cst = s.short_sums.tr_terms;
    std::uint64_t cmb = s.mid_sums.bp_terms, cmt = s.mid_sums.tr_terms;
    std::uint64_t clb = s.long_sums.bp_terms, clt = s.long_sums.tr_terms;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t j = h + k;
        const double pb = bp[j], pt = tr[j];
        sb = sb + pb;
        st = st + pt;
        mb = mb + pb;
        mt = mt + pt;
        lb = lb + pb;
        lt = lt + pt;
        // Only rows still warming up have nothing leaving.
        if (j >= sw) [[likely]] {
            sb = sb - bp[j - sw];
            st = st - tr[j - sw];
        }
        if (j >= mw) [[likely]] {
            mb = mb - bp[j - mw];
            mt = mt - tr[j - mw];
        }
        if (j >= lw) [[likely]] {
            lb = lb - bp[j - lw];
            lt = lt - tr[j - lw];
        }
        if constexpr (Counted) {
            const double sob = j >= sw ? bp[j - sw] : 0.0, sot = j >= sw ? tr[j - sw] : 0.0;
            const double mob = j >= mw ? bp[j - mw] : 0.0, mot = j >= mw ? tr[j - mw] : 0.0;
            const double lob = j >= lw ? bp[j - lw] : 0.0, lot = j >= lw ? tr[j - lw] : 0.0;
            uo_count_row(csb, sb, pb, sob);
            uo_count_row(cst, st, pt, sot);
            uo_count_row(cmb, mb, pb, mob);
            uo_count_row(cmt, mt, pt, mot);
            uo_count_row(clb, lb, pb, lob);
            uo_count_row(clt, lt, pt, lot);
        }
        t.sbp[k] = sb;
        t.str[k] = st;
        t.mbp[k] = mb;
        t.mtr[k] = mt;
        t.lbp[k] = lb;
        t.ltr[k] = lt;
    }
    s.short_sums.bp = sb;
    s.short_sums.tr = st;
    s.mid_sums.bp = mb;
    s.mid_sums.tr = mt;
    s.long_sums.bp = lb;
    s.long_sums.tr = lt;
    if constexpr (Counted) {
        s.short_sums.bp_terms = csb;
        s.short_sums.tr_terms = cst;
        s.mid_sums.bp_terms = cmb;
        s.mid_sums.tr_terms = cmt;
        s.long_sums.bp_terms = clb;
        s.long_sums.tr_terms = clt;
    } else {
        // No zero term anywhere a window reaches: each window counts all
        // the pairs it holds.
        const std::uint64_t pairs = s.pair_count + m;
        const auto full = [pairs](std::uint64_t w) { return w < pairs ? w : pairs; };
        s.short_sums.bp_terms = s.short_sums.tr_terms = full(s.short_period);
        s.mid_sums.bp_terms = s.mid_sums.tr_terms = full(s.mid_period);
        s.long_sums.bp_terms = s.long_sums.tr_terms = full(s.long_period);
    }
}

// Whether any of the n pairs of `bp` (buying pressure, never above the true
// range and never negative for a valid candle, so a zero true range has a
// zero buying pressure) is zero, two at a time.
bool uo_any_zero(const double* bp, std::size_t n) {
    const __m128d zero = _mm_setzero_pd();
    __m128d z = _mm_setzero_pd();
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2) z = _mm_or_pd(z, _mm_cmpeq_pd(_mm_loadu_pd(bp + j), zero));
    bool any = _mm_movemask_pd(z) != 0;
    for (; j < n; ++j) any |= bp[j] == 0.0;
    return any;
}

// Whether a pair leaving one of the three windows over rows [h, h + m) of
// `bp`, `tr` (h older pairs, then the block's) dwarfs the pairs that window
// keeps: the step's test at every row (over the magnitudes, written to `mg`),
// then the rule where it passes.
bool uo_block_dwarfed(const UltimateOscillatorState& s, const double* bp, const double* tr, std::size_t h,
                      std::size_t m, double* mg) {
    // Two rows at a time: maxpd picks as `a > b ? a : b` does, cmpgtpd is
    // false with a NaN as `>` is; the same magnitudes and tests as the step.
    // When the largest magnitude is within 2^10 of the smallest (and none is
    // NaN), no row can pass the test: the usual block stops there.
    const __m128d sign = _mm_set1_pd(-0.0);
    const std::size_t n = h + m;
    __m128d hi = _mm_setzero_pd(), lo = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d nan = _mm_setzero_pd();
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2) {
        const __m128d g = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(bp + j)), _mm_andnot_pd(sign, _mm_loadu_pd(tr + j)));
        _mm_storeu_pd(mg + j, g);
        hi = _mm_max_pd(hi, g);
        lo = _mm_min_pd(lo, g);
        nan = _mm_or_pd(nan, _mm_cmpunord_pd(g, g));
    }
    double top = std::max(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
    double bottom = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
    bool any_nan = _mm_movemask_pd(nan) != 0;
    for (; j < n; ++j) {
        mg[j] = magnitude_of(bp[j], tr[j]);
        top = std::max(top, mg[j]);
        bottom = std::min(bottom, mg[j]);
        any_nan |= mg[j] != mg[j];
    }
    if (!any_nan && !may_dwarf(top, bottom)) [[likely]]
        return false;
    const std::size_t ws[3] = {static_cast<std::size_t>(s.short_period), static_cast<std::size_t>(s.mid_period),
                               static_cast<std::size_t>(s.long_period)};
    for (std::size_t w : ws) {
        for (std::size_t k = h > w ? h : w; k < n; ++k)
            if (may_dwarf(mg[k - w], mg[k]) && dwarfs(mg[k - w], [&](auto&& f) {
                    for (std::size_t i = k + 1 - w; i <= k; ++i) f(mg[i]);
                }))
                return true;
    }
    return false;
}

bool uo_sums_finite(const UltimateOscillatorState& s) {
    return is_finite(s.short_sums.bp) && is_finite(s.short_sums.tr) && is_finite(s.mid_sums.bp) &&
           is_finite(s.mid_sums.tr) && is_finite(s.long_sums.bp) && is_finite(s.long_sums.tr);
}

// The step's weighting of the three ratios, two rows at a time: a window
// without range stands at its weight's half, the quotient there unused.
inline __m128d uo_term(__m128d bp, __m128d tr, __m128d scale, __m128d flat) {
    const __m128d z = _mm_cmpeq_pd(tr, _mm_setzero_pd());
    const __m128d a = _mm_mul_pd(_mm_div_pd(bp, tr), scale);
    return _mm_or_pd(_mm_and_pd(z, flat), _mm_andnot_pd(z, a));
}

void uo_value_rows(const UoBlockSums& t, std::size_t from, std::size_t to, double* y) {
    const __m128d four = _mm_set1_pd(4.0), two = _mm_set1_pd(2.0), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    const __m128d hundred = _mm_set1_pd(100.0), seven = _mm_set1_pd(7.0);
    std::size_t k = from;
    for (; k + 2 <= to; k += 2) {
        const __m128d a_short = uo_term(_mm_loadu_pd(t.sbp + k), _mm_loadu_pd(t.str + k), four, two);
        const __m128d a_mid = uo_term(_mm_loadu_pd(t.mbp + k), _mm_loadu_pd(t.mtr + k), two, one);
        const __m128d ltr = _mm_loadu_pd(t.ltr + k);
        const __m128d lz = _mm_cmpeq_pd(ltr, _mm_setzero_pd());
        const __m128d a_long = _mm_or_pd(_mm_and_pd(lz, half), _mm_andnot_pd(lz, _mm_div_pd(_mm_loadu_pd(t.lbp + k), ltr)));
        const __m128d v = _mm_div_pd(_mm_mul_pd(_mm_add_pd(_mm_add_pd(a_mid, a_short), a_long), hundred), seven);
        _mm_storeu_pd(y + k, v);
    }
    for (; k < to; ++k) {
        const double a_short = t.str[k] == 0.0 ? 2.0 : (t.sbp[k] / t.str[k]) * 4.0;
        const double a_mid = t.mtr[k] == 0.0 ? 1.0 : (t.mbp[k] / t.mtr[k]) * 2.0;
        const double a_long = t.ltr[k] == 0.0 ? 0.5 : t.lbp[k] / t.ltr[k];
        y[k] = ((a_mid + a_short) + a_long) * 100.0 / 7.0;
    }
}

}  // namespace

Status ultimate_oscillator_batch(UltimateOscillatorState& s, std::span<const double> high,
                                 std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double *hi = high.data(), *lo = low.data(), *c = close.data();
    double* y = out.data();
    const std::size_t maxw = static_cast<std::size_t>(s.max_period);
    // Block rows: the history copied ahead of each block is at most maxw pairs.
    const std::size_t block = maxw > UO_BLOCK / 2 ? checked_mul(maxw, 2) : UO_BLOCK;
    const std::size_t rows = n < block ? n : block;
    std::size_t i = 0;
    if (rows == 0) return Status::ok();
    // history: 2 * (maxw + rows); sums: 6 * rows; the history's magnitudes: maxw + rows.
    ScratchBorrow scratch(checked_add(checked_mul(checked_add(maxw, rows), 3), checked_mul(rows, 6)));
    double* const hb = scratch.data();
    double* const ht = hb + maxw + rows;
    const UoBlockSums t{ht + maxw + rows, ht + maxw + rows + rows, ht + maxw + 3 * rows,
                        ht + maxw + 4 * rows, ht + maxw + 5 * rows, ht + maxw + 6 * rows};
    double* const mg = ht + maxw + 7 * rows;
    run_route([&] {
        // A block passes when every row has finite high and low with
        // low <= close <= high: exactly the rows the candle checks accept.
        while (i < n) {
            const std::size_t e = n - i > rows ? i + rows : n;
            if (!validate_hlc_columns(high.subspan(i, e - i), low.subspan(i, e - i), close.subspan(i, e - i))) break;
            const std::optional<double> prev0 = s.prev_close;
            const UoSums sums0[3] = {s.short_sums, s.mid_sums, s.long_sums};
            std::size_t b = i;
            if (!s.prev_close) {
                // The first candle only primes the previous close.
                s.prev_close = c[b];
                y[b] = NO_VALUE;
                ++b;
            }
            const std::size_t m = e - b;
            // The pairs held that a window can still reach back to, oldest first.
            WindowRing<UoPair>& ring = s.pairs;
            const std::size_t held = ring.size() < maxw ? ring.size() : maxw;
            for (std::size_t j = 0; j < held; ++j) {
                const UoPair& p = ring[ring.size() - held + j];
                hb[j] = p.bp;
                ht[j] = p.tr;
            }
            s.prev_close = uo_pair_rows(hi + b, lo + b, c + b, m, *s.prev_close, hb + held, ht + held);
            if (uo_any_zero(hb, held + m))
                uo_window_rows<true>(s, hb, ht, held, m, t);
            else
                uo_window_rows<false>(s, hb, ht, held, m, t);
            const bool dominant_left = uo_block_dwarfed(s, hb, ht, held, m, mg);
            if (dominant_left | !uo_sums_finite(s)) {
                // A sum went non-finite in this block (non-finite stays so
                // under adding finite pairs, so the end of the block tells),
                // or a pair that dwarfs the others left a window. The step
                // re-sums from the ring: run the block row by row.
                s.prev_close = prev0;
                s.short_sums = sums0[0];
                s.mid_sums = sums0[1];
                s.long_sums = sums0[2];
                const ColumnSpans<Columns::HighLowClose> block{high.subspan(i, e - i), low.subspan(i, e - i),
                                                               close.subspan(i, e - i)};
                (void)candle_column_batch<Columns::HighLowClose>(
                    s, block, out.subspan(i, e - i),
                    [](UltimateOscillatorState& st, const Candle& c) { return ultimate_oscillator_update(st, c); });
                i = e;
                continue;
            }
            uo_keep_pairs(ring, hb + held, ht + held, m);
            // Rows give values from the one whose pair count reaches maxw.
            const std::uint64_t before = s.pair_count;
            s.pair_count = before + m;
            std::size_t first = 0;
            if (before < maxw) first = maxw - 1 - static_cast<std::size_t>(before) < m ? maxw - 1 - static_cast<std::size_t>(before) : m;
            for (std::size_t k = 0; k < first; ++k) y[b + k] = NO_VALUE;
            uo_value_rows(t, first, m, y + b);
            if (first < m) s.last_value = y[e - 1];
            i = e;
        }
    });
    if (i == n) return Status::ok();
    const ColumnSpans<Columns::HighLowClose> rest{high.subspan(i), low.subspan(i), close.subspan(i)};
    return candle_column_batch<Columns::HighLowClose>(
        s, rest, out.subspan(i),
        [](UltimateOscillatorState& st, const Candle& c) { return ultimate_oscillator_update(st, c); });
}

}  // namespace qx
