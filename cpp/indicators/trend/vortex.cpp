#include "indicators/trend/vortex.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/period.hpp"
#include "core/true_range.hpp"
#include "indicators/base/linear_window.hpp"
#include "indicators/trend/routed_batch.hpp"
#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/lanes.hpp"

namespace qx {

Result<VortexState> vortex_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VortexState s;
    s.window = WindowRing<VortexTriple>(period);
    s.period = period;
    return s;
}

std::optional<std::array<double, 2>> vortex_update(VortexState& s, const Candle& c) {
    const bool had_prev = s.has_prev;
    const double ph = s.prev_high, pl = s.prev_low, pc = s.prev_close;
    s.has_prev = true;
    s.prev_high = c.high;
    s.prev_low = c.low;
    s.prev_close = c.close;
    if (!had_prev) return std::nullopt;
    const VortexTriple t{std::fabs(c.high - pl), std::fabs(c.low - ph), true_range(c.high, c.low, pc)};
    VortexTriple old;
    if (s.window.push(t, old)) {
        s.sum_plus = s.sum_plus - old.plus;
        s.sum_minus = s.sum_minus - old.minus;
        s.sum_tr = s.sum_tr - old.tr;
    }
    s.sum_plus = s.sum_plus + t.plus;
    s.sum_minus = s.sum_minus + t.minus;
    s.sum_tr = s.sum_tr + t.tr;
    guard_sums(
        s.window, old, t, [](const VortexTriple& v) { return magnitude_of(magnitude_of(v.plus, v.minus), v.tr); },
        [](const auto& r) {
            return std::array{window_sum(r, [](const VortexTriple& v) { return v.plus; }),
                              window_sum(r, [](const VortexTriple& v) { return v.minus; }),
                              window_sum(r, [](const VortexTriple& v) { return v.tr; })};
        },
        s.sum_plus, s.sum_minus, s.sum_tr);
    s.plus_terms = count_nonzero(s.plus_terms, t.plus, old.plus);
    s.minus_terms = count_nonzero(s.minus_terms, t.minus, old.minus);
    s.tr_terms = count_nonzero(s.tr_terms, t.tr, old.tr);
    hold_sum(s.plus_terms, s.sum_plus);
    hold_sum(s.minus_terms, s.sum_minus);
    hold_sum(s.tr_terms, s.sum_tr);
    if (!s.window.full()) return std::nullopt;
    std::array<double, 2> r{0.0, 0.0};
    if (s.sum_tr != 0.0) r = {s.sum_plus / s.sum_tr, s.sum_minus / s.sum_tr};
    s.last = r;
    return r;
}

namespace {

// Windows up to this long run the plain blocks with their triples in a
// linear copy.
constexpr std::size_t LIN_MAX = 4096;

// x > y ? x : y and x < y ? x : y without a branch: on values that are not
// NaN and not both zeros of different signs, the larger and the smaller.
[[gnu::always_inline]] inline double larger(double x, double y) {
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(x), _mm_set_sd(y)));
}
[[gnu::always_inline]] inline double smaller(double x, double y) {
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(x), _mm_set_sd(y)));
}

// The magnitude by which the sums' guard compares a triple.
[[gnu::always_inline]] inline double triple_magnitude(const VortexTriple& v) {
    return magnitude_of(magnitude_of(v.plus, v.minus), v.tr);
}

}  // namespace

Status vortex_batch(VortexState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, Rows<2> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != 2 * n) internal_error("batch output length must equal input length");
    using Set = ColumnSpans<Columns::HighLowClose>;
    const auto exact = [&](std::size_t b, std::size_t e) {
        return candle_column_batch<Columns::HighLowClose>(
            s, Set{high.subspan(b, e - b), low.subspan(b, e - b), close.subspan(b, e - b)},
            Rows<2>{out.data.subspan(2 * b, 2 * (e - b))}, inline_step<vortex_update>);
    };
    const std::size_t p = static_cast<std::size_t>(s.period);
    constexpr std::size_t BLOCK = detail::COLUMN_BLOCK;
    // The window ahead of a block, then the block's triples, one array per
    // member: row j of a block lets element j go and brings element p + j.
    std::vector<double> lin = route_buffer(n, p - s.window.size(), p <= LIN_MAX ? 3 * (p + BLOCK) : 0);
    // Rows one at a time until the window is full.
    std::size_t done = 0;
    for (; done < n && !s.window.full(); ++done) {
        const Status st = exact(done, done + 1);
        if (st.failed()) return st;
    }
    if (done == n) return Status::ok();
    if (p > LIN_MAX)
        return routed_candle_batch<Columns::HighLowClose, vortex_update>(
            s, Set{high.subspan(done), low.subspan(done), close.subspan(done)}, Rows<2>{out.data.subspan(2 * done)});
    double* const lp = lin.data();
    double* const lm = lp + p + BLOCK;
    double* const lt = lm + p + BLOCK;
    const double *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data.data();
    Status st;
    run_route([&] {
        while (done < n) {
            const std::size_t b = done, e = n - b > BLOCK ? b + BLOCK : n, cnt = e - b;
            // A block whose candles pass the column check runs its rows
            // without the sums' guard; the guard's test follows for the
            // block as a whole: no triple leaving exceeds DWARF_RATIO times
            // the smallest one arriving (a bound: the largest of the window
            // and the block against the smallest of the block), or else
            // row by row, and the sums are finite at the end (a sum that is
            // not finite stays so). A block where it fails is taken again
            // from its start by the checked step, as is a block with a bad
            // candle.
            if (!detail::column_block_valid<Columns::HighLowClose>(Set{high, low, close}, b, e)) {
                st = exact(b, e);
                break;
            }
            std::size_t t = 0;
            double gone_max = 0.0;
            // Whether a term of the window or the block is zero: the counts
            // of terms other than zero then move, and the block goes through
            // the step, which keeps them.
            bool zero_term = false;
            s.window.view().for_each([&](const VortexTriple& v) {
                lp[t] = v.plus;
                lm[t] = v.minus;
                lt[t] = v.tr;
                gone_max = larger(larger(larger(v.plus, v.minus), v.tr), gone_max);
                zero_term |= (v.plus == 0.0) | (v.minus == 0.0) | (v.tr == 0.0);
                ++t;
            });
            // The block's triples, four rows at a time after the first (whose
            // previous candle is the state's). The candles are finite, so no
            // difference is a NaN, and the larger of two is max_skip_nan's.
            const double *hk = h + b, *lk = l + b, *ck = c + b;
            const VortexTriple first{std::fabs(hk[0] - s.prev_low), std::fabs(lk[0] - s.prev_high),
                                     true_range(hk[0], lk[0], s.prev_close)};
            lp[p] = first.plus;
            lm[p] = first.minus;
            lt[p] = first.tr;
            zero_term |= (first.plus == 0.0) | (first.minus == 0.0) | (first.tr == 0.0);
            const double first_mag = larger(larger(first.plus, first.minus), first.tr);
            Lanes hi_mag = broadcast_lanes(first_mag), lo_mag = hi_mag;
            LaneBits zeros = LaneBits{0, 0, 0, 0};
            std::size_t j = 1;
            for (; j + 4 <= cnt; j += 4) {
                const Lanes vh = load_lanes(hk + j), vl = load_lanes(lk + j);
                const Lanes ph = load_lanes(hk + j - 1), pl = load_lanes(lk + j - 1), pc = load_lanes(ck + j - 1);
                const Lanes plus = lane_magnitudes(vh - pl), minus = lane_magnitudes(vl - ph);
                const Lanes hl = vh - vl, up = lane_magnitudes(vh - pc), down = lane_magnitudes(vl - pc);
                const Lanes m = hl < up ? up : hl;
                const Lanes tr = m < down ? down : m;
                store_lanes(lp + p + j, plus);
                store_lanes(lm + p + j, minus);
                store_lanes(lt + p + j, tr);
                Lanes mag = plus > minus ? plus : minus;
                mag = mag > tr ? mag : tr;
                hi_mag = mag > hi_mag ? mag : hi_mag;
                lo_mag = mag < lo_mag ? mag : lo_mag;
                zeros |= (plus == 0.0) | (minus == 0.0) | (tr == 0.0);
            }
            zero_term |= (zeros[0] | zeros[1] | zeros[2] | zeros[3]) != 0;
            double came_max = larger(larger(hi_mag[0], hi_mag[1]), larger(hi_mag[2], hi_mag[3]));
            double came_min = smaller(smaller(lo_mag[0], lo_mag[1]), smaller(lo_mag[2], lo_mag[3]));
            for (; j < cnt; ++j) {
                const VortexTriple tr{std::fabs(hk[j] - lk[j - 1]), std::fabs(lk[j] - hk[j - 1]),
                                      true_range(hk[j], lk[j], ck[j - 1])};
                lp[p + j] = tr.plus;
                lm[p + j] = tr.minus;
                lt[p + j] = tr.tr;
                const double mag = larger(larger(tr.plus, tr.minus), tr.tr);
                came_max = larger(mag, came_max);
                came_min = smaller(mag, came_min);
                zero_term |= (tr.plus == 0.0) | (tr.minus == 0.0) | (tr.tr == 0.0);
            }
            // The sums' chains, each row's two quotients in one division.
            double sp = s.sum_plus, sm = s.sum_minus, str = s.sum_tr;
            double* yk = y + 2 * b;
            const __m128d zero = _mm_setzero_pd();
            for (std::size_t k = 0; k < cnt; ++k) {
                sp = sp - lp[k];
                sm = sm - lm[k];
                str = str - lt[k];
                sp = sp + lp[p + k];
                sm = sm + lm[p + k];
                str = str + lt[p + k];
                // (plus, minus) = sums over the true range, (0, 0) when it is 0.
                const __m128d den = _mm_set1_pd(str);
                const __m128d r = _mm_div_pd(_mm_set_pd(sm, sp), den);
                _mm_storeu_pd(yk + 2 * k, _mm_and_pd(r, _mm_cmpneq_pd(den, zero)));
            }
            gone_max = larger(gone_max, came_max);
            const bool finite = std::isfinite(sp) & std::isfinite(sm) & std::isfinite(str);
            if (finite && !zero_term && ((gone_max <= DWARF_RATIO * came_min) || !linear_window_dwarfed(
                                       [&](std::size_t k) { return triple_magnitude({lp[k], lm[k], lt[k]}); }, p, cnt))) {
                WindowRing<VortexTriple>::FullCursor w = s.window.full_cursor();
                const std::size_t keep = cnt < p ? cnt : p;
                for (std::size_t k = cnt - keep; k < cnt; ++k) w.exchange({lp[p + k], lm[p + k], lt[p + k]});
                s.window.settle(w);
                s.sum_plus = sp;
                s.sum_minus = sm;
                s.sum_tr = str;
                s.prev_high = hk[cnt - 1];
                s.prev_low = lk[cnt - 1];
                s.prev_close = ck[cnt - 1];
                s.last = std::array<double, 2>{yk[2 * cnt - 2], yk[2 * cnt - 1]};
                done = e;
                continue;
            }
            st = exact(b, e);
            if (st.failed()) break;
            done = e;
        }
    });
    return st;
}

}  // namespace qx
