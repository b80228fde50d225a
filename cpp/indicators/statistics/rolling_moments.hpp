// Moment statistics of one series over its last `period` accepted values:
// Variance, ZScore and CoefficientOfVariation on the two-sum shifted-moment
// window; Skewness and Kurtosis on the four-sum form; StandardError and
// DetrendedStdDev (the residuals of the least-squares line through the
// window) and JARQUEBERA, which recompute from the window at every output;
// and LogReturn over a lag of `period` values.
//
// Every step refuses a non-finite value (nothing returned, state untouched);
// an accepted value always enters the window and the result comes once the
// window is full. Degenerate windows give 0.0, never a NaN from a zero divisor.
// The bracketing of every formula is the order of evaluation; nothing is fused.
#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/equal_run.hpp"

namespace qx {

// ---------------------------------------------------------------- two-sum window classes

// EqualRun::push beside a full window: the run has counted every value the
// window took since both were cleared, so it is at least one long.
[[gnu::always_inline]] inline void full_run_push(EqualRun& run, double x) {
    if (x == run.last) [[unlikely]]
        ++run.length;
    else
        run.length = 1;
    run.last = x;
}

// Variance, ZScore, CoefficientOfVariation: 1 <= period <= MAX_PERIOD.
struct VarianceState {
    ShiftedMomentWindow<2> window;
    EqualRun run;  // a flat window has variance 0

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        run.clear();
    }
    // The push; whether the window is full after it.
    [[gnu::always_inline]] bool push(double x) {
        if (window.is_full()) [[likely]] {
            full_run_push(run, x);
            window.push_full(x);
            return true;
        }
        run.push(x);
        window.push(x);
        return window.is_full();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring is reserved.
Result<VarianceState> variance_state_new(std::uint64_t period);

// The moments of a full window: mean deviation m1 = S1/n and the population
// variance m2 - m1^2, a difference not above zero (NaN too) taken as 0, and 0
// for a flat window.
struct TwoMoments {
    double m1;
    double var;
};
[[gnu::always_inline]] inline TwoMoments two_moments(const VarianceState& s) {
    const ShiftedMomentWindow<2>& w = s.window;
    const double n = w.nd;
    const double m1 = w.sum1 / n;
    const double m2 = w.sum2 / n;
    const double v = m2 - m1 * m1;
    return {m1, v > 0.0 && !s.run.covers(w.period) ? v : 0.0};
}

// The population variance.
[[gnu::always_inline]] inline std::optional<double> variance_update(VarianceState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.push(x)) return std::nullopt;
    return two_moments(s).var;
}

// How many standard deviations x lies from the window mean (x included);
// 0.0 for a flat window.
[[gnu::always_inline]] inline std::optional<double> z_score_update(VarianceState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.push(x)) return std::nullopt;
    const TwoMoments m = two_moments(s);
    if (m.var == 0.0) return 0.0;
    return (x - (m.m1 + s.window.pivot)) / std::sqrt(m.var);
}

// Standard deviation over the mean, signed; 0.0 when the mean is +-0.0.
[[gnu::always_inline]] inline std::optional<double> coefficient_of_variation_update(VarianceState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.push(x)) return std::nullopt;
    const TwoMoments m = two_moments(s);
    const double mean = s.window.pivot + m.m1;
    if (mean == 0.0) return 0.0;
    return std::sqrt(m.var) / mean;
}

void variance_batch(VarianceState& s, std::span<const double> in, std::span<double> out);
void z_score_batch(VarianceState& s, std::span<const double> in, std::span<double> out);
void coefficient_of_variation_batch(VarianceState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- four-sum window classes

// Skewness (period >= 3) and Kurtosis (period >= 4), both <= MAX_PERIOD.
struct HigherMomentState {
    ShiftedMomentWindow<4> window;
    EqualRun run;  // a flat window has variance 0

    std::uint64_t period() const { return window.period; }
    bool is_ready() const { return window.is_full(); }
    bool is_fresh() const { return window.empty(); }
    std::uint64_t warmup_period() const { return window.period; }
    void reset() {
        window.clear();
        run.clear();
    }
    // `Reads`: the highest power of the deviations the class reads (3 for
    // skewness, 4 for kurtosis), which sets the window's rules for a rebuild.
    // The push; whether the window is full after it.
    template <int Reads>
    [[gnu::always_inline]] bool push(double x) {
        if (window.is_full()) [[likely]] {
            full_run_push(run, x);
            window.push_full<Reads>(x);
            return true;
        }
        run.push(x);
        window.push<Reads>(x);
        return window.is_full();
    }
    // m2 - u, not above zero (NaN too) or over a flat window taken as 0.
    [[gnu::always_inline]] double variance(double m2, double u) const {
        const double v = m2 - u;
        return v > 0.0 && !run.covers(window.period) ? v : 0.0;
    }
};

// Below 3 (0 included) -> "skewness needs period >= 3"; above MAX_PERIOD.
Result<HigherMomentState> skewness_state_new(std::uint64_t period);
// Below 4 (0 included) -> "kurtosis needs period >= 4"; above MAX_PERIOD.
Result<HigherMomentState> kurtosis_state_new(std::uint64_t period);

// Population skewness from the moments about the pivot of a full window,
// m_k = S_k / n; 0.0 for a flat window.
[[gnu::always_inline]] inline double skewness_of_moments(double m1, double m2, double m3, bool flat) {
    const double v = m2 - m1 * m1;
    const double var = v > 0.0 && !flat ? v : 0.0;
    if (var == 0.0) return 0.0;
    return ((m3 - (3.0 * m1) * m2) + ((m1 + m1) * m1) * m1) / (std::sqrt(var) * var);
}

// Population excess kurtosis from those moments; 0.0 for a flat window.
[[gnu::always_inline]] inline double kurtosis_of_moments(double m1, double m2, double m3, double m4, bool flat) {
    const double u = m1 * m1;
    const double v = m2 - u;
    const double var = v > 0.0 && !flat ? v : 0.0;
    if (var == 0.0) return 0.0;
    return ((u * -3.0) * u + ((6.0 * u) * m2 + (m4 + (m1 * -4.0) * m3))) / (var * var) + -3.0;
}

// Both from the sums of a full window of n values.
[[gnu::always_inline]] inline double skewness_of(double s1, double s2, double s3, double n, bool flat) {
    return skewness_of_moments(s1 / n, s2 / n, s3 / n, flat);
}
[[gnu::always_inline]] inline double kurtosis_of(double s1, double s2, double s3, double s4, double n, bool flat) {
    return kurtosis_of_moments(s1 / n, s2 / n, s3 / n, s4 / n, flat);
}

// Both from the sums as full_window_rows holds them, the pairs (S1, S2) and
// (S3, S4), with n in both lanes of `nn`. The quotients are taken a pair at a
// time: each lane of a packed division is its scalar division, and a batch
// row, whose pace the vector ports set, issues one division for two.
[[gnu::always_inline]] inline double skewness_of_pairs(__m128d s12, __m128d s34, __m128d nn, bool flat) {
    const __m128d m12 = _mm_div_pd(s12, nn);
    return skewness_of_moments(_mm_cvtsd_f64(m12), _mm_cvtsd_f64(_mm_unpackhi_pd(m12, m12)),
                               _mm_cvtsd_f64(s34) / _mm_cvtsd_f64(nn), flat);
}
[[gnu::always_inline]] inline double kurtosis_of_pairs(__m128d s12, __m128d s34, __m128d nn, bool flat) {
    const __m128d m12 = _mm_div_pd(s12, nn), m34 = _mm_div_pd(s34, nn);
    return kurtosis_of_moments(_mm_cvtsd_f64(m12), _mm_cvtsd_f64(_mm_unpackhi_pd(m12, m12)), _mm_cvtsd_f64(m34),
                               _mm_cvtsd_f64(_mm_unpackhi_pd(m34, m34)), flat);
}

// Population skewness; 0.0 for a flat window.
[[gnu::always_inline]] inline std::optional<double> skewness_update(HigherMomentState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.push<3>(x)) return std::nullopt;
    const ShiftedMomentWindow<4>& w = s.window;
    return skewness_of(w.sum1, w.sum2, w.sum3, w.nd, s.run.covers(w.period));
}

// Population excess kurtosis; 0.0 for a flat window.
[[gnu::always_inline]] inline std::optional<double> kurtosis_update(HigherMomentState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.push<4>(x)) return std::nullopt;
    const ShiftedMomentWindow<4>& w = s.window;
    return kurtosis_of(w.sum1, w.sum2, w.sum3, w.sum4, w.nd, s.run.covers(w.period));
}

void skewness_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out);
void kurtosis_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out);

// The vector batch: for a fresh state, at least `period` values and every
// |x| <= FAST_ABS_LIMIT, the blocked kernel of the processor level (equal to
// skewness_batch up to rounding), then the state rebuilt from the last
// `period` inputs; otherwise exactly skewness_batch.
void skewness_batch_fast(HigherMomentState& s, std::span<const double> in, std::span<double> out);

namespace detail {

// The running sums of the blocked skewness about a centre c: S1, S2, S3 of
// (x - c), (x - c)^2, (x - c)^3 over one window.
struct SkewSums {
    double c;
    double s1;
    double s2;
    double s3;
};

// What the sums a block carries have been through since they were last
// summed afresh: the largest S2 among the positions since then (peak()) and
// how many positions have been pushed since then before the block's first
// (`since`). Their rounding grows with both; a position whose variance falls
// far below it has lost its leading bits to it (a window nearly flat after
// values far from it have passed), and skewness, scale-free, reads that loss
// at full size: such a position is summed afresh instead (collapse_bound). A
// kernel keeps the peak lane by lane (each lane the largest S2 of the
// positions it has read; neighbouring positions differ by one value in and
// one out), so that no block ends in a reduction.
//
// Besides, the residue the sums may carry (owes_residue in
// core/running_sum.hpp): `carried2`, the squares of the deviations entered
// and left since the sums were fresh (their own included). A block's moves
// carry at most the squares of the window at its start (those leaving) and
// of the window at its end (those entering), and a kernel adds those two
// sums at the block's end, without a term of its own per position. The
// skewness reads S2 through the variance and S3 against the variance to the
// power 1.5; the residue of S3 is at most 2^-53 sum |d|^3, which
// Cauchy-Schwarz bounds by the root of carried2 times the fourth powers
// carried, and those are at most carried2 times the largest square, itself
// at most the peak (every term is in a window whose S2 the peak covers). So
// while neither carried2 against n * var nor peak * carried2 against
// n * var^2 owes a restart, the third powers do not either.
struct SkewDrift {
    alignas(64) double lanes[8];
    std::size_t since;
    double carried2;

    // Fresh sums whose S2 is `s2`.
    void restart(double s2) {
        for (double& l : lanes) l = s2;
        since = 0;
        carried2 = s2;
    }
    double peak() const {
        double m = lanes[0];
        for (const double l : lanes) m = l > m ? l : m;
        return m;
    }
};

// Whether sums about the centre c that have carried the squares `carried2`,
// under the peak `peak`, owe a restart at a window of n values (r = 1/n)
// whose variance is `var`: the floor of the fourth powers is F2^2 / n.
[[gnu::always_inline]] static inline bool skew_owes_residue(double carried2, double peak, double var, double c,
                                                            double nd, double r) {
    const double floor2 = residue_floor(c, nd);
    return kernel_owes_residue(carried2, nd * var, floor2) |
           kernel_owes_residue(peak * carried2, nd * (var * var), floor2 * (floor2 * r));
}

// One block of the blocked skewness: `sums` hold the sums of the window ending
// at position p0 (already entered); the block advances them over positions
// p0 + 1 .. p0 + cnt - 1 (value x[p] in, x[p - n] out, about the fixed centre),
// keeps every position's sums in `scratch` (at least 6n doubles), writes the
// outputs of positions p0 .. p0 + cnt - 1 and leaves `sums` at the last one.
// `drift` comes in as it stands at p0 and leaves with its peak taken over the
// block and its carried powers at the last position (`since` as it came: the
// caller counts); the kernel returns whether some position's variance fell
// below collapse_bound, or may owe a restart for the residue its sums carry
// (the carried powers at the block's end against the block's least variance,
// which covers every position; the caller then looks for the first such
// position whose window is not flat).
using SkewBlockKernel = bool (*)(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                                 SkewDrift& drift, double* scratch, double* out);
bool skewness_block_scalar(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                           SkewDrift& drift, double* scratch, double* out);
bool skewness_block_avx2(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                         SkewDrift& drift, double* scratch, double* out);
bool skewness_block_avx512(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                           SkewDrift& drift, double* scratch, double* out);

// The whole blocked computation over x[0 .. len) (len >= n >= 3) with one
// block kernel: NaN rows before the first full window, blocks of n positions,
// the centre moved to the window mean at every block (summed afresh every
// 16th block, or every block when n < 16; shifted algebraically otherwise).
// At each of the `restarts` (ascending positions, dominant_evictions of the
// input) the sums are summed afresh as well, in the middle of a block if need
// be, and the block goes on from there; so they are at the first position of
// a window that is not flat whose variance has collapsed (collapse_bound). A
// window of n identical values gives 0.
void skewness_blocked(const double* x, std::size_t len, std::size_t n, double* scratch, double* out,
                      SkewBlockKernel block, std::span<const std::size_t> restarts = {});

// The variance below which a position's sums, carried over `rows` pushes
// since they were summed afresh with S2 up to `peak` among them, may hold
// more rounding than variance: the squared distance ratio 2^20 (2^10 in
// distance, the ratio of the other window rules) over the rows, per value
// (r = 1/n). Ordinary input never comes near it; a window left nearly flat by
// a walk that moved away does. A fresh sum (rows 0) never passes.
[[gnu::always_inline]] static inline double collapse_bound(double peak, double rows, double r) {
    return (peak * rows) * (r * 0x1p-20);
}

// The skewness of sums about any centre, with the reciprocal r = 1/n
// multiplied in; 0.0 where the variance is not above zero. Internal linkage:
// the kernel files, built for other processors, each keep their own copy
// instead of sharing one the linker might pick from either.
[[gnu::always_inline]] static inline double skew_from_sums(double s1, double s2, double s3, double r) {
    const double m1 = s1 * r, m2 = s2 * r, m3 = s3 * r;
    const double var = m2 - m1 * m1;
    if (!(var > 0.0)) return 0.0;
    const double cube = (m1 * m1) * m1;
    return ((cube + cube) + (m3 - (3.0 * m1) * m2)) / (var * std::sqrt(var));
}

// The end of a block of cnt positions whose sums S2 about the centre c are
// S2[0 .. cnt) and whose least variance is `least`: the squares its moves
// carried join `drift` (S2[0] + S2[cnt - 1], see SkewDrift), and whether some
// position may owe a restart for its residue: the squares carried at its last
// position and `peak`, the peak at its end (the largest of the block),
// against that variance.
[[gnu::always_inline]] static inline bool skew_block_owes(SkewDrift& drift, const double* S2, std::size_t cnt,
                                                          double peak, double least, double c, std::size_t n,
                                                          double r) {
    if (cnt > 1) drift.carried2 = drift.carried2 + (S2[0] + S2[cnt - 1]);
    return skew_owes_residue(drift.carried2, peak, least, c, static_cast<double>(n), r);
}

// The outputs of positions 0 .. cnt - 1 of a block from their sums, one at a
// time, with the collapse test on the first lane of `drift`; whether one
// position's variance fell below collapse_bound or the block may owe a
// restart for its residue (skew_block_owes, the block's sums about the
// centre c). (The scalar kernel's positions, and a vector kernel's blocks
// shorter than a vector.)
[[gnu::always_inline]] static inline bool skew_rows_one_by_one(const double* S1, const double* S2, const double* S3,
                                                               std::size_t cnt, double r, std::size_t n, double c,
                                                               SkewDrift& drift, double* out) {
    double peak = drift.lanes[0];
    double rows = static_cast<double>(drift.since);
    bool collapsed = false;
    double least = INFINITY;
    for (std::size_t k = 0; k < cnt; ++k) {
        // skew_from_sums, its variance read once for the output and the test.
        const double m1 = S1[k] * r, m2 = S2[k] * r;
        const double var = m2 - m1 * m1;
        double skew = 0.0;
        if (var > 0.0) {
            const double m3 = S3[k] * r;
            const double cube = (m1 * m1) * m1;
            skew = ((cube + cube) + (m3 - (3.0 * m1) * m2)) / (var * std::sqrt(var));
        }
        out[k] = skew;
        peak = S2[k] > peak ? S2[k] : peak;
        collapsed |= var < collapse_bound(peak, rows, r);
        least = var < least ? var : least;
        rows = rows + 1.0;
    }
    drift.lanes[0] = peak;
    // A whole block taken one by one is the scalar kernel's, or a vector
    // kernel's of a window shorter than a vector: the other lanes hold no
    // more than the first. A shorter block may follow a vector one.
    return collapsed | skew_block_owes(drift, S2, cnt, cnt == n ? peak : drift.peak(), least, c, n, r);
}

// The sums of a block's windows from position k to cnt, each from the one
// before it (the window ending at x[p0 + k] about the block's centre c), and
// stored in S1, S2, S3: the scalar kernel's rows and the vector kernels' tails.
[[gnu::always_inline]] static inline void skew_slide(const double* x, std::size_t n, std::size_t p0, std::size_t k,
                                                     std::size_t cnt, double c, double& s1, double& s2, double& s3,
                                                     double* S1, double* S2, double* S3) {
    for (; k < cnt; ++k) {
        const std::size_t p = p0 + k;
        const double d = x[p] - c;
        const double e = x[p - n] - c;
        s1 = s1 + (d - e);
        s2 = s2 + (d * d - e * e);
        s3 = s3 + (d * (d * d) - e * (e * e));
        S1[k] = s1;
        S2[k] = s2;
        S3[k] = s3;
    }
}

// A whole block one position at a time: its sums advanced as the kernels'
// scalar tails advance them (S1, S2, S3 in `scratch`, see SkewBlockKernel),
// then its positions by skew_rows_one_by_one. The scalar kernel, and the
// blocks of the vector kernels shorter than a vector.
[[gnu::always_inline]] static inline bool skew_block_one_by_one(const double* x, std::size_t n, std::size_t p0,
                                                                std::size_t cnt, SkewSums& sums, SkewDrift& drift,
                                                                double* scratch, double* out) {
    double* S1 = scratch;
    double* S2 = scratch + n;
    double* S3 = scratch + 2 * n;
    const double c = sums.c;
    double s1 = sums.s1, s2 = sums.s2, s3 = sums.s3;
    S1[0] = s1;
    S2[0] = s2;
    S3[0] = s3;
    skew_slide(x, n, p0, 1, cnt, c, s1, s2, s3, S1, S2, S3);
    const bool collapsed =
        skew_rows_one_by_one(S1, S2, S3, cnt, 1.0 / static_cast<double>(n), n, c, drift, out + p0);
    sums.s1 = s1;
    sums.s2 = s2;
    sums.s3 = s3;
    return collapsed;
}

}  // namespace detail

// ---------------------------------------------------------------- least-squares residuals

// StandardError (period >= 3) and DetrendedStdDev (period >= 2), both <= MAX_PERIOD.
struct DetrendState {
    WindowRing<double> window;          // capacity `period`, oldest first
    std::uint64_t period = 0;
    double regression_denominator = 0.0;  // n * sum(i^2) - (sum i)^2 over i = 0 .. n-1

    bool is_ready() const { return window.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<DetrendState> standard_error_state_new(std::uint64_t period);
Result<DetrendState> detrended_std_dev_state_new(std::uint64_t period);

// The sum of squared residuals of the least-squares line through a full
// window, worked relative to its oldest value.
double detrend_residual_squares(const DetrendState& s);

// sqrt(SSR / (n - 2)).
inline std::optional<double> standard_error_update(DetrendState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    return std::sqrt(detrend_residual_squares(s) / (static_cast<double>(s.period) + -2.0));
}

// sqrt(SSR / n).
inline std::optional<double> detrended_std_dev_update(DetrendState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    return std::sqrt(detrend_residual_squares(s) / static_cast<double>(s.period));
}

void standard_error_batch(DetrendState& s, std::span<const double> in, std::span<double> out);
void detrended_std_dev_batch(DetrendState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- Jarque-Bera

// JARQUEBERA: 4 <= period <= MAX_PERIOD (checked after PeriodZero and MAX_PERIOD).
struct JarqueBeraState {
    WindowRing<double> window;  // capacity `period`, oldest first
    std::uint64_t period = 0;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        last.reset();
    }
};

Result<JarqueBeraState> jarque_bera_state_new(std::uint64_t period);

// The statistic of a full window, two passes: the mean (from -0.0), then the
// central power sums; 0.0 when the second moment is 0.
double jarque_bera_of_window(const JarqueBeraState& s);

inline std::optional<double> jarque_bera_update(JarqueBeraState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    const double v = jarque_bera_of_window(s);
    s.last = v;
    return v;
}

void jarque_bera_batch(JarqueBeraState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- log return

// LogReturn: 1 <= period <= MAX_PERIOD; the ring holds period + 1 prices.
struct LogReturnState {
    WindowRing<double> window;  // capacity period + 1
    std::uint64_t period = 0;
    std::optional<double> last;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        window.clear();
        last.reset();
    }
};

Result<LogReturnState> log_return_state_new(std::uint64_t period);

// Only finite prices above zero are accepted; ln(x / oldest), the quotient
// rounded first, once the ring holds period + 1 prices (log_ratio: finite
// for any two such prices, also where the quotient leaves the doubles).
[[gnu::always_inline]] inline std::optional<double> log_return_update(LogReturnState& s, double x) {
    if (!(is_finite(x) && x > 0.0)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    const double v = log_ratio(x, s.window.oldest());
    s.last = v;
    return v;
}

void log_return_batch(LogReturnState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
