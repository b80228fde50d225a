#include "indicators/statistics/rolling_moments.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"
#include "indicators/base/segment_lanes.hpp"
#include "indicators/base/std_dev.hpp"
#include "indicators/statistics/window_params.hpp"
#include "indicators/statistics/window_rows.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// ---------------------------------------------------------------- two-sum window classes

Result<VarianceState> variance_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VarianceState s;
    s.window = ShiftedMomentWindow<2>(period);
    return s;
}

namespace {

enum class TwoSumRead { Variance, ZScore, Cv };

using segment::Lanes;

// The class's result from the sums after a row's push (x the row's value);
// flat windows are set afterwards.
template <TwoSumRead R>
[[gnu::always_inline]] inline double two_sum_read(double s1, double s2, double pivot, double nd, double x) {
    const double m1 = s1 / nd;
    const double t = s2 / nd - m1 * m1;
    const double var = t > 0.0 ? t : 0.0;
    if constexpr (R == TwoSumRead::Variance) {
        return var;
    } else if constexpr (R == TwoSumRead::ZScore) {
        return var == 0.0 ? 0.0 : (x - (m1 + pivot)) / std::sqrt(var);
    } else {
        const double mean = pivot + m1;
        return mean == 0.0 ? 0.0 : std::sqrt(var) / mean;
    }
}

// The two-sum window on four segments at once (segment_lanes.hpp): the
// rebuild of ShiftedMomentWindow::recentre, its push on a full window (with
// or without the residue rule's count and test, CarriedResidue) and
// two_sum_read, lane by lane (the square roots and divisions of the packed
// instructions round each lane as the scalar ones do).
template <TwoSumRead R, bool Fused>
struct TwoSumLanes {
    struct Sums {
        Lanes pivot, s1, s2;
    };
    // The residue rule's carried squares and floor, for the groups that keep
    // them.
    struct Count {
        Lanes carried, floor;
    };
    std::size_t P;
    Lanes n;
    Lanes inv_n;

    // The residue rule's test on the lanes' sums (owes_two).
    [[gnu::always_inline]] segment::Mask owes(const Sums& s, const Count& c) const {
        const Lanes central = s.s2 - s.s1 * (s.s1 * inv_n);
        return c.carried > segment::broadcast(RESIDUE_OWED) * (central + c.floor);
    }

    // A value leaving: its deviation from the pivot and the square of that.
    struct Left {
        Lanes d, dd;
    };

    template <class At, class Keep>
    [[gnu::always_inline]] Sums rebuild(At at, Lanes mean, Keep keep, segment::Deviations& dev,
                                        std::size_t head) const {
        Lanes a = segment::broadcast(0.0), q = a;
        const auto add = [&](std::size_t t) {
            const Lanes d = at(t) - mean;
            const Lanes dd = d * d;
            keep(t, Left{d, dd});
            a = a + d;
            q = q + dd;
        };
        std::size_t t = 0;
        for (; t < head; ++t) add(t);
        const Lanes a_head = a, q_head = q;
        for (; t < P; ++t) add(t);
        dev = {mean, a, q, a_head, q_head};
        return {mean, a, q};
    }
    // CarriedResidue::rebuilt, lane by lane.
    template <class At>
    [[gnu::always_inline]] Count count(const Sums& s, At) const {
        const Lanes h = segment::broadcast(0x1p-50) * s.pivot;
        Count c{s.s2, n * (h * h + segment::broadcast(DBL_MIN))};
        const segment::Mask owed = owes(s, c);
        c.carried = owed ? segment::broadcast(std::numeric_limits<double>::quiet_NaN()) : s.s2;
        return c;
    }
    [[gnu::always_inline]] Left leaving(const Sums& s, Lanes gone) const {
        const Lanes d = gone - s.pivot;
        return {d, d * d};
    }
    [[gnu::always_inline]] void step(Sums& s, const Left& left, Lanes in) const {
        s.s1 = s.s1 - left.d;
        s.s2 = s.s2 - left.dd;
        const Lanes e = in - s.pivot;
        s.s1 = s.s1 + e;
        s.s2 = s.s2 + e * e;
    }
    [[gnu::always_inline]] void counted_step(Sums& s, Count& c, const Left& left, Lanes in) const {
        s.s1 = s.s1 - left.d;
        s.s2 = s.s2 - left.dd;
        c.carried = c.carried + left.dd;
        const Lanes e = in - s.pivot;
        const Lanes ee = e * e;
        s.s1 = s.s1 + e;
        s.s2 = s.s2 + ee;
        c.carried = c.carried + ee;
    }
    // The square roots of the lanes: one packed instruction over all four in
    // the copy built for AVX processors (the rows' groups run in that copy
    // whenever it exists), two halves in the baseline one.
    [[gnu::always_inline]] static Lanes root(Lanes v) {
        if constexpr (Fused)
            return segment::sqrt_wide(v);
        else
            return segment::sqrt(v);
    }
    [[gnu::always_inline]] Lanes read(const Sums& s, Lanes in) const {
        const Lanes zero = segment::broadcast(0.0);
        const Lanes m1 = s.s1 / n;
        const Lanes t = s.s2 / n - m1 * m1;
        const Lanes var = t > zero ? t : zero;
        if constexpr (R == TwoSumRead::Variance) {
            return var;
        } else if constexpr (R == TwoSumRead::ZScore) {
            const Lanes z = (in - (m1 + s.pivot)) / root(var);
            return var == zero ? zero : z;
        } else {
            const Lanes mean = s.pivot + m1;
            const Lanes c = root(var) / mean;
            return mean == zero ? zero : c;
        }
    }
};

// The step until the window is full; then the pushes and re-centrings of the
// two-sum window (bit for bit those of the step) with the sums in locals,
// four segments of rows at a time wherever the window has just been rebuilt
// from finite rows of the input (TwoSumLanes); flat windows are set last.
template <TwoSumRead R, auto Step>
void two_sum_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    LocalState<VarianceState> l_guard(s);
    VarianceState& l = l_guard.local;
    const double* x = in.data();
    double* o = out.data();
    const std::size_t len = in.size();
    std::size_t i = 0;
    for (; i < len && !l.window.is_full(); ++i) {
        const std::optional<double> v = Step(l, x[i]);
        o[i] = v ? *v : NO_VALUE;
    }
    if (i < len) {
        ShiftedMomentWindow<2>& w = l.window;
        WindowRing<double>& ring = w.values;
        const std::uint64_t period = w.period;
        const std::size_t P = static_cast<std::size_t>(period);
        const double nd = static_cast<double>(period);
        double pivot = w.pivot, s1 = w.sum1, s2 = w.sum2;
        CarriedResidue residue = w.residue;
        const double inv_n = w.inv_n;
        std::uint64_t since = w.updates_since_recentre;
        double newest = ring.newest();
        const double* xi = x + i;
        double* oi = o + i;
        segment::run_route([&](auto fused) {
            const auto row = [&](std::size_t k) {
                const double v = xi[k];
                if (!is_finite(v)) {
                    oi[k] = NO_VALUE;
                    return false;
                }
                double gone;
                ring.push(v, gone);
                two_sums_leave(gone, pivot, s1, s2, residue.carried2);
                two_sums_join(v, pivot, s1, s2, residue.carried2);
                const double previous = P > 1 ? newest : v;
                newest = v;
                bool rebuilt = false;
                const auto take = [&](const PivotSums& r) {
                    pivot = r.pivot;
                    s1 = r.sum;
                    s2 = r.sq;
                    residue.rebuilt<false>(r.pivot, r.sum, r.sq, 0.0, nd, inv_n);
                };
                if (++since >= period) {
                    take(sums_about_mean(ring.view()));
                    since = 0;
                    rebuilt = true;
                } else if (may_strand_pivot(gone, v, previous) | residue.owes<false>(s1, s2, inv_n)) [[unlikely]] {
                    // The sums owe the residue rule a rebuild, or the value
                    // leaving strands the pivot: the same rebuild, the
                    // rhythm's count left as it is.
                    if (residue.owes<false>(s1, s2, inv_n))
                        take(sums_about_mean(ring.view()));
                    else if (const auto r = sums_if_stranded(gone, v, ring.view()))
                        take(*r);
                }
                oi[k] = two_sum_read<R>(s1, s2, pivot, nd, v);
                return rebuilt;
            };
            using K = TwoSumLanes<R, decltype(fused)::value>;
            const auto resume = [&](const typename K::Sums& last, std::size_t r) {
                pivot = last.pivot[3];
                s1 = last.s1[3];
                s2 = last.s2[3];
                // The residue count of the fourth lane's segment (the rows
                // r - P .. r - 1, rebuilt over xi[r - 2P + 1 .. r - P]) as
                // the step keeps it.
                const double* seg = xi + (r - 2 * P + 1);
                double a = 0.0, q = 0.0;
                for (std::size_t t = 0; t < P; ++t) {
                    const double d = seg[t] - pivot;
                    a = a + d;
                    q = q + d * d;
                }
                residue.rebuilt<false>(pivot, a, q, 0.0, nd, inv_n);
                for (std::size_t t = 1; t < P; ++t) {
                    const double d = seg[t - 1] - pivot;
                    residue.carried2 = residue.carried2 + d * d;
                    const double e = seg[P - 1 + t] - pivot;
                    residue.carried2 = residue.carried2 + e * e;
                }
                since = period - 1;
                for (std::size_t k = r - P; k < r; ++k) ring.push(xi[k]);
                newest = xi[r - 1];
            };
            segment::rows<decltype(fused)::value>(xi, oi, len - i, P,
                                                  K{P, segment::broadcast(nd), segment::broadcast(inv_n)}, row, resume);
            // A flat window's variance is 0: its variance and z-score are 0, its
            // coefficient of variation the zero of its mean's sign (the sign the
            // row already has).
            for_each_flat_row(xi, len - i, period, l.run, [&](std::size_t r) {
                double& v = oi[r];
                v = R == TwoSumRead::Cv ? std::copysign(0.0, v) : 0.0;
            });
        });
        w.pivot = pivot;
        w.sum1 = s1;
        w.sum2 = s2;
        w.residue = residue;
        w.updates_since_recentre = since;
    }
}

}  // namespace

void variance_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    two_sum_batch<TwoSumRead::Variance, variance_update>(s, in, out);
}
void z_score_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    two_sum_batch<TwoSumRead::ZScore, z_score_update>(s, in, out);
}
void coefficient_of_variation_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    two_sum_batch<TwoSumRead::Cv, coefficient_of_variation_update>(s, in, out);
}

// ---------------------------------------------------------------- four-sum window classes

namespace {

Result<HigherMomentState> higher_moment_state_new(std::uint64_t period, std::uint64_t least, const char* message) {
    if (auto e = check_window(period, least, message)) return *e;
    HigherMomentState s;
    s.window = ShiftedMomentWindow<4>(period);
    return s;
}

}  // namespace

Result<HigherMomentState> skewness_state_new(std::uint64_t period) {
    return higher_moment_state_new(period, 3, "skewness needs period >= 3");
}
Result<HigherMomentState> kurtosis_state_new(std::uint64_t period) {
    return higher_moment_state_new(period, 4, "kurtosis needs period >= 4");
}

namespace {

// The step until the window is full, then full_window_rows with `read`
// (reading powers up to `Reads`, as the step does). In the copy built for
// processors with AVX2 where this one has them (run_route): nothing in it is
// fused (a product and a sum stay two roundings in every copy), but the
// three-operand instructions spare the loop the register copies the two-operand
// ones need, which its many live sums otherwise pay for on every row.
template <auto Step, int Reads, class Read>
void four_sum_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out, Read read) {
    require_same_length(in.size(), out.size());
    run_route([&] { step_then_full_window_rows<Step, Reads>(s, in.data(), out.data(), in.size(), read); });
}

}  // namespace

void skewness_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    const __m128d nn = _mm_set1_pd(static_cast<double>(s.window.period));
    four_sum_batch<skewness_update, 3>(s, in, out, [nn](__m128d s12, __m128d s34, double, bool flat) {
        return skewness_of_pairs(s12, s34, nn, flat);
    });
}
void kurtosis_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    const __m128d nn = _mm_set1_pd(static_cast<double>(s.window.period));
    four_sum_batch<kurtosis_update, 4>(s, in, out, [nn](__m128d s12, __m128d s34, double, bool flat) {
        return kurtosis_of_pairs(s12, s34, nn, flat);
    });
}

namespace detail {

namespace {

// The mean of w[0 .. n) (from 0.0, over n) and the three power sums about it;
// over a flat window its value itself, so that the sums are exactly 0.
[[gnu::always_inline]] inline SkewSums skew_window_sums(const double* w, std::size_t n) {
    double total = 0.0;
    for (std::size_t t = 0; t < n; ++t) total = total + w[t];
    const double c = pivot_of_window(total / static_cast<double>(n), LinearWindow{w, n});
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        const double d = w[t] - c;
        const double dd = d * d;
        s1 = s1 + d;
        s2 = s2 + dd;
        s3 = s3 + d * dd;
    }
    return {c, s1, s2, s3};
}

}  // namespace

bool skewness_block_scalar(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                           SkewDrift& drift, double* scratch, double* out) {
    return skew_block_one_by_one(x, n, p0, cnt, sums, drift, scratch, out);
}

namespace {

// The first position in [q, q + cnt) whose window is not flat and whose
// variance, from the sums the block left in `scratch`, falls below
// collapse_bound (the kernel's test, with the peak taken row by row) or owes
// a restart for the residue the sums carry up to it (skew_owes_residue on
// the powers carried to that position), or q + cnt. Only blocks the kernel
// flagged come here: a flat stretch (read as 0 by the run of equal values)
// and the window that leaves it, a window nearly flat after far values have
// passed through the sums.
std::size_t first_collapse(const double* x, std::size_t n, std::size_t q, std::size_t cnt, SkewDrift drift,
                           double c, const double* scratch) {
    const double* S1 = scratch;
    const double* S2 = scratch + n;
    const double nd = static_cast<double>(n);
    const double r = 1.0 / nd;
    std::size_t run = 1;  // equal values ending at q - 1, counted up to n
    for (std::size_t t = q - 1; t > 0 && run < n && x[t] == x[t - 1]; --t) ++run;
    double peak = drift.peak();
    double carried2 = drift.carried2;
    for (std::size_t k = 0; k < cnt; ++k) {
        const std::size_t t = q + k;
        run = x[t] == x[t - 1] ? run + 1 : 1;
        peak = S2[k] > peak ? S2[k] : peak;
        if (k > 0) {
            const double d = x[t] - c;
            const double e = x[t - n] - c;
            carried2 = carried2 + (d * d + e * e);
        }
        const double m1 = S1[k] * r;
        const double var = S2[k] * r - m1 * m1;
        if (run < n && (var < collapse_bound(peak, static_cast<double>(drift.since + k), r) ||
                        skew_owes_residue(carried2, peak, var, c, nd, r)))
            return t;
    }
    return q + cnt;
}

// Whether some x[t], from <= t < to (from >= 1), equals x[t - 1]: two rows
// per comparison, as `==` compares (NaN equals nothing, -0.0 equals 0.0).
bool any_repeat(const double* x, std::size_t from, std::size_t to) {
    std::size_t t = from;
    __m128d same = _mm_setzero_pd();
    for (; t + 2 <= to; t += 2)
        same = _mm_or_pd(same, _mm_cmpeq_pd(_mm_loadu_pd(x + t), _mm_loadu_pd(x + t - 1)));
    return (_mm_movemask_pd(same) != 0) | (t < to && x[t] == x[t - 1]);
}

}  // namespace

void skewness_blocked(const double* x, std::size_t len, std::size_t n, double* scratch, double* out,
                      SkewBlockKernel block, std::span<const std::size_t> restarts) {
    fill_warmup_rows(std::span<double>(out, len), n);
    const double nd = static_cast<double>(n);
    SkewSums sums = skew_window_sums(x, n);
    SkewDrift drift;
    drift.restart(sums.s2);
    // A window of n identical values has skewness 0, as the exact path gives
    // it; the sums carried about a centre that is not that value can leave a
    // rounding residue for a variance, which the division would blow up. The
    // length of the run of equal values ending at each position finds them.
    std::size_t run = 1;
    for (std::size_t t = 1; t < n; ++t) run = x[t] == x[t - 1] ? run + 1 : 1;
    std::size_t p = n - 1;
    std::size_t ri = 0;  // the next restart
    // restarts[ri], or len past the last: the test of a block's start and
    // cut without the span's bounds.
    const auto next_restart = [&] { return ri < restarts.size() ? restarts[ri] : len; };
    std::size_t next = next_restart();
    // The sums taken afresh for the window ending at t.
    const auto afresh = [&](std::size_t t) {
        sums = skew_window_sums(x + (t + 1 - n), n);
        drift.restart(sums.s2);
    };
    for (std::size_t b = 0; p < len; ++b) {
        bool restart_here = false;
        if (next <= p) [[unlikely]] {
            for (; ri < restarts.size() && restarts[ri] <= p; ++ri) restart_here |= restarts[ri] == p;
            next = next_restart();
        }
        if (b > 0) {
            if (n < 16 || b % 16 == 0 || restart_here) {
                afresh(p);
            } else {
                // Advanced to p about the old centre, then moved to the mean.
                // The row's squares and the move's rounding, at the size of
                // the S2 it moves, join the squares carried.
                const double d = x[p] - sums.c;
                const double e = x[p - n] - sums.c;
                const double dd = d * d, ee = e * e;
                const double s1 = sums.s1 + (d - e);
                const double s2 = sums.s2 + (dd - ee);
                const double s3 = sums.s3 + (d * dd - e * ee);
                const double c2 = sums.c + s1 / nd;
                const double delta = sums.c - c2;
                const double nd_delta = nd * delta;
                sums.s3 = s3 + (3.0 * s2 + (3.0 * s1 + nd_delta) * delta) * delta;
                sums.s2 = s2 + (2.0 * s1 + nd_delta) * delta;
                sums.s1 = s1 + nd_delta;
                sums.c = c2;
                drift.carried2 = drift.carried2 + ((dd + ee) + sums.s2);
            }
        }
        const std::size_t cnt = len - p < n ? len - p : n;
        // The block, cut where a huge value leaves (the sums carried across
        // that position hold its residue) and where a window's variance has
        // collapsed below what the sums carry: they are summed afresh there.
        // `fresh`: the position the sums were last summed afresh at by a
        // collapse; `settled`: one whose fresh sums were let owe nothing.
        for (std::size_t q = p, fresh = len, settled = len; q < p + cnt;) {
            const std::size_t cut = next < p + cnt ? next : p + cnt;
            const SkewDrift before = drift;
            if (block(x, n, q, cut - q, sums, drift, scratch, out)) [[unlikely]] {
                const std::size_t t = first_collapse(x, n, q, cut - q, before, sums.c, scratch);
                if (t < cut && t != settled) {
                    afresh(t);
                    if (t == fresh) {
                        // Sums just summed afresh at t that owe a restart
                        // there already (a window whose fourth powers fall
                        // below the doubles' range): summing them again
                        // gives them back, as it would forever. As the exact
                        // windows' rebuild does, they owe none until the
                        // next restart, and the block is taken again.
                        drift.carried2 = std::numeric_limits<double>::quiet_NaN();
                        settled = t;
                    }
                    fresh = q = t;
                    continue;
                }
            }
            drift.since += cut - q;
            if (cut < p + cnt) {
                afresh(cut);
                ++ri;
                next = next_restart();
            }
            q = cut;
        }
        // The first window's row keeps the run counted over its values.
        std::size_t k = 0;
        for (; k < cnt && p + k < n; ++k)
            if (run >= n) out[p + k] = 0.0;
        if (k < cnt && !any_repeat(x, p + k, p + cnt)) {
            run = 1;  // every value of the block differs from the one before
        } else {
            for (; k < cnt; ++k) {
                const std::size_t t = p + k;
                run = x[t] == x[t - 1] ? run + 1 : 1;
                if (run >= n) out[t] = 0.0;
            }
        }
        p += cnt;
    }
}

}  // namespace detail

namespace {

// Where the blocked skewness sums afresh besides its rhythm: where a value
// dwarfing the window leaves (its residue would stay in the sums), and where
// one leaves that strands the centre, which the kernel moves to the window
// mean at every block as the step moves its pivot (the sums about it would
// cancel). Ascending, each row once.
std::vector<std::size_t> kernel_restarts(const double* x, std::size_t len, std::size_t n, MagnitudeRange range) {
    std::vector<std::size_t> dominant = dominant_evictions(x, len, n, range);
    std::vector<std::size_t> stranding;
    for (std::size_t j = first_stranding(x, n, len, n); j < len; j = first_stranding(x, j + 1, len, n))
        stranding.push_back(j);
    if (stranding.empty()) return dominant;
    std::vector<std::size_t> all;
    all.reserve(dominant.size() + stranding.size());
    std::set_union(dominant.begin(), dominant.end(), stranding.begin(), stranding.end(), std::back_inserter(all));
    return all;
}

}  // namespace

void skewness_batch_fast(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = static_cast<std::size_t>(s.window.period);
    MagnitudeRange range;
    if (!(in.size() >= n && s.is_fresh() && fast_eligible(in, range))) {
        skewness_batch(s, in, out);
        return;
    }
    {
        ScratchBorrow scratch(6 * n);
        detail::SkewBlockKernel block = detail::skewness_block_scalar;
        switch (simd_level()) {
            case SimdLevel::Avx512: block = detail::skewness_block_avx512; break;
            case SimdLevel::Avx2: block = detail::skewness_block_avx2; break;
            case SimdLevel::Scalar: break;
        }
        const std::vector<std::size_t> restarts = kernel_restarts(in.data(), in.size(), n, range);
        detail::skewness_blocked(in.data(), in.size(), n, scratch.data(), out.data(), block, restarts);
    }
    replay_tail(s, in, n, skewness_update);
}

// ---------------------------------------------------------------- least-squares residuals

namespace {

Result<DetrendState> detrend_state_new(std::uint64_t period, std::uint64_t least, const char* message) {
    if (auto e = check_window(period, least, message)) return *e;
    DetrendState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    const double c = static_cast<double>(period);
    const double d = (c - 1.0) * c;
    const double e = d * 0.5;
    s.regression_denominator = ((2.0 * c - 1.0) * d) / 6.0 * c - e * e;
    return s;
}

}  // namespace

Result<DetrendState> standard_error_state_new(std::uint64_t period) {
    return detrend_state_new(period, 3, "standard error needs period >= 3");
}
Result<DetrendState> detrended_std_dev_state_new(std::uint64_t period) {
    return detrend_state_new(period, 2, "detrended stddev needs period >= 2");
}

double detrend_residual_squares(const DetrendState& s) {
    const double n = static_cast<double>(s.period);
    const double r = s.window.oldest();
    const double h = (n + -1.0) * 0.5;
    double total = 0.0;
    s.window.for_each([&](double y) { total = total + (y - r); });
    const double a = total / n;
    double sxy = 0.0;
    double i = 0.0;
    s.window.for_each([&](double y) {
        sxy = sxy + ((y - r) - a) * (i - h);
        i = i + 1.0;
    });
    const double b = sxy / (s.regression_denominator / n);
    double ssr = 0.0;
    i = 0.0;
    s.window.for_each([&](double y) {
        const double res = ((y - r) - a) - (i - h) * b;
        ssr = ssr + res * res;
        i = i + 1.0;
    });
    return ssr;
}

namespace {

// detrend_residual_squares of the windows p[k .. k + n), then the root of SSR
// over `divisor`.
struct DetrendRows {
    std::size_t n;
    double den;
    double divisor;

    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const double nd = static_cast<double>(n);
        const double h = (nd + -1.0) * 0.5;
        const Lanes4 r = lanes_at(p);
        Lanes4 acc = lanes_of(0.0);
        for (std::size_t t = 0; t < n; ++t) acc = acc + (lanes_at(p + t) - r);
        const Lanes4 a = acc / lanes_of(nd);
        acc = lanes_of(0.0);
        double i = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            acc = acc + ((lanes_at(p + t) - r) - a) * lanes_of(i - h);
            i = i + 1.0;
        }
        const Lanes4 b = acc / lanes_of(den / nd);
        acc = lanes_of(0.0);
        i = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 e = ((lanes_at(p + t) - r) - a) - lanes_of(i - h) * b;
            acc = acc + e * e;
            i = i + 1.0;
        }
        for (int k = 0; k < 4; ++k) res[k] = std::sqrt(acc[k] / divisor);
    }
    [[gnu::always_inline]] double one(const double* p) const {
        const double nd = static_cast<double>(n);
        const double h = (nd + -1.0) * 0.5;
        const double r = p[0];
        double acc = 0.0;
        for (std::size_t t = 0; t < n; ++t) acc = acc + (p[t] - r);
        const double a = acc / nd;
        acc = 0.0;
        double i = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            acc = acc + ((p[t] - r) - a) * (i - h);
            i = i + 1.0;
        }
        const double b = acc / (den / nd);
        acc = 0.0;
        i = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const double e = ((p[t] - r) - a) - (i - h) * b;
            acc = acc + e * e;
            i = i + 1.0;
        }
        return std::sqrt(acc / divisor);
    }
};

template <auto Step>
void detrend_batch(DetrendState& s, std::span<const double> in, std::span<double> out, double divisor) {
    const DetrendRows rows{static_cast<std::size_t>(s.period), s.regression_denominator, divisor};
    window_rows_batch(s, s.window, in, out, Step, rows, [](double) {});
}

}  // namespace

void standard_error_batch(DetrendState& s, std::span<const double> in, std::span<double> out) {
    detrend_batch<standard_error_update>(s, in, out, static_cast<double>(s.period) + -2.0);
}
void detrended_std_dev_batch(DetrendState& s, std::span<const double> in, std::span<double> out) {
    detrend_batch<detrended_std_dev_update>(s, in, out, static_cast<double>(s.period));
}

// ---------------------------------------------------------------- Jarque-Bera

Result<JarqueBeraState> jarque_bera_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period < 4) return CoreError::invalid_period("Jarque-Bera needs period >= 4");
    JarqueBeraState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    return s;
}

namespace {

// The statistic from the central power sums of a window of n values; a flat
// window is not skewed and has no tails, whatever its rounded mean.
[[gnu::always_inline]] inline double jarque_bera_from_sums(bool flat, double s2, double s3, double s4, double n) {
    if (flat) return 0.0;
    const double m2 = s2 / n;
    if (m2 == 0.0) return 0.0;
    const double skew = (s3 / n) / (m2 * std::sqrt(m2));
    const double kurt = (s4 / n) / (m2 * m2) + -3.0;
    return ((kurt * kurt) * 0.25 + skew * skew) * (n / 6.0);
}

}  // namespace

double jarque_bera_of_window(const JarqueBeraState& s) {
    const double n = static_cast<double>(s.period);
    double total = -0.0;
    const double first = s.window.oldest();
    bool flat = true;
    s.window.for_each([&](double v) {
        total = total + v;
        flat &= v == first;
    });
    const double mean = total / n;
    double s2 = 0.0, s3 = 0.0, s4 = 0.0;
    s.window.for_each([&](double v) {
        const double d = v - mean;
        const double dd = d * d;
        s2 = s2 + dd;
        s3 = s3 + dd * d;
        s4 = s4 + dd * dd;
    });
    return jarque_bera_from_sums(flat, s2, s3, s4, n);
}

namespace {

// jarque_bera_of_window of the windows p[k .. k + n).
struct JarqueBeraRows {
    std::size_t n;

    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const double nd = static_cast<double>(n);
        const Lanes4 first = lanes_at(p);
        Lanes4 total = lanes_of(-0.0);
        Mask4 flat = {-1, -1, -1, -1};
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 v = lanes_at(p + t);
            total = total + v;
            flat &= v == first;
        }
        const Lanes4 mean = total / lanes_of(nd);
        Lanes4 s2 = lanes_of(0.0), s3 = lanes_of(0.0), s4 = lanes_of(0.0);
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 d = lanes_at(p + t) - mean;
            const Lanes4 dd = d * d;
            s2 = s2 + dd;
            s3 = s3 + dd * d;
            s4 = s4 + dd * dd;
        }
        for (int k = 0; k < 4; ++k) res[k] = jarque_bera_from_sums(flat[k] != 0, s2[k], s3[k], s4[k], nd);
    }
    [[gnu::always_inline]] double one(const double* p) const {
        const double nd = static_cast<double>(n);
        double total = -0.0;
        bool flat = true;
        for (std::size_t t = 0; t < n; ++t) {
            total = total + p[t];
            flat &= p[t] == p[0];
        }
        const double mean = total / nd;
        double s2 = 0.0, s3 = 0.0, s4 = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const double d = p[t] - mean;
            const double dd = d * d;
            s2 = s2 + dd;
            s3 = s3 + dd * d;
            s4 = s4 + dd * dd;
        }
        return jarque_bera_from_sums(flat, s2, s3, s4, nd);
    }
};

}  // namespace

void jarque_bera_batch(JarqueBeraState& s, std::span<const double> in, std::span<double> out) {
    window_rows_batch(s, s.window, in, out, jarque_bera_update, JarqueBeraRows{static_cast<std::size_t>(s.period)},
                      [&](double v) { s.last = v; });
}

// ---------------------------------------------------------------- log return

Result<LogReturnState> log_return_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    LogReturnState s;
    s.window = WindowRing<double>(period + 1);
    s.period = period;
    return s;
}

namespace {

// The rows of a batch taken at most this many at a time by log_return_rows:
// their quotients and logs stay in the first-level cache between the loops.
inline constexpr std::size_t LOG_RETURN_BLOCK = 256;

// A run of prices x[0 .. len) (each finite and above zero) pushed onto the
// full ring, o[k] the step's return of x[k], bit for bit. Row k divides by
// the price `period` pushes before it: the ring's value k + 1 places from
// its oldest while k < period, x[k - period] after. The quotients go first
// in loops of divisions alone (two stretches of ring slots, then the run
// against itself), their logs after in a loop of calls alone, so no value
// of the ring is held across a call; log_ratio again only where a quotient
// is not a normal double. The ring then takes the run's last prices, slot
// for slot where the pushes would have put them.
void log_return_rows(LogReturnState& s, const double* x, std::size_t len, double* o) {
    WindowRing<double>::FullCursor ring = s.window.full_cursor();
    const std::size_t cap = ring.cap;
    const std::size_t lag = cap - 1;
    const std::size_t from_ring = len < lag ? len : lag;
    const std::size_t first = ring.head + 1 == cap ? 0 : ring.head + 1;
    const std::size_t upper = cap - first < from_ring ? cap - first : from_ring;
    bool normal = quotients_all_normal(x, ring.slots + first, upper, o);
    normal &= quotients_all_normal(x + upper, ring.slots, from_ring - upper, o + upper);
    if (len > lag) normal &= quotients_all_normal(x + lag, x, len - lag, o + lag);
    for (std::size_t k = 0; k < len; ++k) o[k] = std::log(o[k]);
    if (!normal) [[unlikely]] {
        for (std::size_t k = 0; k < len; ++k) {
            const double b = k < lag ? ring.slots[(first + k) % cap] : x[k - lag];
            const double q = x[k] / b;
            if (!(q <= DBL_MAX) | !(q >= DBL_MIN)) o[k] = log_ratio(x[k], b);
        }
    }
    const std::size_t kept = len < cap ? len : cap;
    const std::size_t start = (ring.head + (len - kept)) % cap;
    const std::size_t upto = cap - start < kept ? cap - start : kept;
    std::memcpy(ring.slots + start, x + (len - kept), upto * sizeof(double));
    std::memcpy(ring.slots, x + (len - kept) + upto, (kept - upto) * sizeof(double));
    ring.head = (ring.head + len) % cap;
    s.window.settle(ring);
    s.last = o[len - 1];
}

}  // namespace

// The step's rows until the ring is full and at each price that is none;
// every run of prices on the full ring in blocks of log_return_rows.
void log_return_batch(LogReturnState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] {
        require_same_length(in.size(), out.size());
        const double* x = in.data();
        double* o = out.data();
        const std::size_t n = in.size();
        for (std::size_t i = 0; i < n;) {
            if (!s.window.full() || !(is_finite(x[i]) && x[i] > 0.0)) [[unlikely]] {
                const std::optional<double> v = log_return_update(s, x[i]);
                o[i++] = v ? *v : NO_VALUE;
                continue;
            }
            const std::size_t len = price_run(x + i, n - i < LOG_RETURN_BLOCK ? n - i : LOG_RETURN_BLOCK);
            log_return_rows(s, x + i, len, o + i);
            i += len;
        }
    });
}

}  // namespace qx
