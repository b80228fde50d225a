#include "indicators/statistics/rolling_moments.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

namespace qx {

// ---------------------------------------------------------------- two-sum window classes

Result<VarianceState> variance_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VarianceState s;
    s.window = ShiftedMomentWindow<2>(period);
    return s;
}

void variance_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<variance_update>); });
}
void z_score_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<z_score_update>); });
}
void coefficient_of_variation_batch(VarianceState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<coefficient_of_variation_update>); });
}

// ---------------------------------------------------------------- four-sum window classes

namespace {

Result<HigherMomentState> higher_moment_state_new(std::uint64_t period, std::uint64_t least, const char* message) {
    if (period < least) return CoreError::invalid_period(message);
    if (period > MAX_PERIOD) return max_period_error();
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

void skewness_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<skewness_update>); });
}
void kurtosis_batch(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<kurtosis_update>); });
}

namespace detail {

namespace {

// The mean of w[0 .. n) (from 0.0, over n) and the three power sums about it.
SkewSums skew_window_sums(const double* w, std::size_t n) {
    double total = 0.0;
    for (std::size_t t = 0; t < n; ++t) total = total + w[t];
    const double c = total / static_cast<double>(n);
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

void skewness_block_scalar(const double* x, std::size_t n, std::size_t p0, std::size_t cnt, SkewSums& sums,
                           double* scratch, double* out) {
    double* S1 = scratch;
    double* S2 = scratch + n;
    double* S3 = scratch + 2 * n;
    const double c = sums.c;
    double s1 = sums.s1, s2 = sums.s2, s3 = sums.s3;
    S1[0] = s1;
    S2[0] = s2;
    S3[0] = s3;
    for (std::size_t k = 1; k < cnt; ++k) {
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
    const double r = 1.0 / static_cast<double>(n);
    for (std::size_t k = 0; k < cnt; ++k) out[p0 + k] = skew_from_sums(S1[k], S2[k], S3[k], r);
    sums.s1 = s1;
    sums.s2 = s2;
    sums.s3 = s3;
}

void skewness_blocked(const double* x, std::size_t len, std::size_t n, double* scratch, double* out,
                      SkewBlockKernel block) {
    fill_warmup_rows(std::span<double>(out, len), n);
    const double nd = static_cast<double>(n);
    SkewSums sums = skew_window_sums(x, n);
    std::size_t p = n - 1;
    for (std::size_t b = 0; p < len; ++b) {
        if (b > 0) {
            if (n < 16 || b % 16 == 0) {
                sums = skew_window_sums(x + (p + 1 - n), n);
            } else {
                // Advanced to p about the old centre, then moved to the mean.
                const double d = x[p] - sums.c;
                const double e = x[p - n] - sums.c;
                const double s1 = sums.s1 + (d - e);
                const double s2 = sums.s2 + (d * d - e * e);
                const double s3 = sums.s3 + (d * (d * d) - e * (e * e));
                const double c2 = sums.c + s1 / nd;
                const double delta = sums.c - c2;
                const double nd_delta = nd * delta;
                sums.s3 = s3 + (3.0 * s2 + (3.0 * s1 + nd_delta) * delta) * delta;
                sums.s2 = s2 + (2.0 * s1 + nd_delta) * delta;
                sums.s1 = s1 + nd_delta;
                sums.c = c2;
            }
        }
        const std::size_t cnt = len - p < n ? len - p : n;
        block(x, n, p, cnt, sums, scratch, out);
        p += cnt;
    }
}

}  // namespace detail

void skewness_batch_fast(HigherMomentState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = static_cast<std::size_t>(s.window.period);
    if (took_exact_batch(s, in, out, n, skewness_batch)) return;
    {
        ScratchBorrow scratch(6 * n);
        detail::SkewBlockKernel block = detail::skewness_block_scalar;
        switch (simd_level()) {
            case SimdLevel::Avx512: block = detail::skewness_block_avx512; break;
            case SimdLevel::Avx2: block = detail::skewness_block_avx2; break;
            case SimdLevel::Scalar: break;
        }
        detail::skewness_blocked(in.data(), in.size(), n, scratch.data(), out.data(), block);
    }
    replay_tail(s, in, n, skewness_update);
}

// ---------------------------------------------------------------- least-squares residuals

namespace {

Result<DetrendState> detrend_state_new(std::uint64_t period, std::uint64_t least, const char* message) {
    if (period < least) return CoreError::invalid_period(message);
    if (period > MAX_PERIOD) return max_period_error();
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

void standard_error_batch(DetrendState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, standard_error_update);
}
void detrended_std_dev_batch(DetrendState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, detrended_std_dev_update);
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

double jarque_bera_of_window(const JarqueBeraState& s) {
    const double n = static_cast<double>(s.period);
    double total = -0.0;
    s.window.for_each([&](double v) { total = total + v; });
    const double mean = total / n;
    double s2 = 0.0, s3 = 0.0, s4 = 0.0;
    s.window.for_each([&](double v) {
        const double d = v - mean;
        const double dd = d * d;
        s2 = s2 + dd;
        s3 = s3 + dd * d;
        s4 = s4 + dd * dd;
    });
    const double m2 = s2 / n;
    if (m2 == 0.0) return 0.0;
    const double skew = (s3 / n) / (m2 * std::sqrt(m2));
    const double kurt = (s4 / n) / (m2 * m2) + -3.0;
    return ((kurt * kurt) * 0.25 + skew * skew) * (n / 6.0);
}

void jarque_bera_batch(JarqueBeraState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, jarque_bera_update);
}

// ---------------------------------------------------------------- log return

Result<LogReturnState> log_return_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    LogReturnState s;
    s.window = WindowRing<double>(period + 1);
    s.period = period;
    return s;
}

void log_return_batch(LogReturnState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<log_return_update>); });
}

}  // namespace qx
