#include "indicators/statistics/shape_measures.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/sorted_window.hpp"

namespace qx {

namespace {

// The ring oldest first into `copy` (its storage stays from call to call).
void copy_oldest_first(const WindowRing<double>& w, std::vector<double>& copy) {
    copy.clear();
    w.for_each([&](double v) { copy.push_back(v); });
}

}  // namespace

// ---------------------------------------------------------------- sample entropy

Result<SampleEntropyState> sample_entropy_state_new(std::uint64_t period, std::uint64_t m, double r_factor) {
    if (period == 0) return CoreError::period_zero();
    if (m == 0) return CoreError::period_zero();
    if (period < m || period - m < 2) return CoreError::invalid_period("sample entropy needs period >= m + 2");
    if (!(is_finite(r_factor) && r_factor > 0.0))
        return CoreError::invalid_parameter("sample entropy r_factor must be finite and positive");
    SampleEntropyState s;
    s.window = WindowRing<double>(period);
    s.window_copy.reserve(period);
    s.period = period;
    s.m = m;
    s.r_factor = r_factor;
    return s;
}

double sample_entropy_of_window(SampleEntropyState& s) {
    copy_oldest_first(s.window, s.window_copy);
    const double* v = s.window_copy.data();
    const std::size_t n = s.window_copy.size();
    const double nd = static_cast<double>(n);
    double total = -0.0;
    for (std::size_t i = 0; i < n; ++i) total = total + v[i];
    const double mean = total / nd;
    double sq = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = v[i] - mean;
        sq = sq + d * d;
    }
    const double q = sq / nd;
    const double var = q > 0.0 ? q : 0.0;
    if (var == 0.0) return 0.0;
    const double tol = std::sqrt(var) * s.r_factor;
    const std::size_t m = static_cast<std::size_t>(s.m);
    const std::size_t starts = n - m;
    std::uint64_t a = 0, b = 0;
    for (std::size_t i = 0; i < starts; ++i) {
        for (std::size_t j = i + 1; j < starts; ++j) {
            std::size_t k = 0;
            while (k < m && std::fabs(v[i + k] - v[j + k]) <= tol) ++k;
            if (k < m) continue;
            ++b;
            a += std::fabs(v[i + m] - v[j + m]) <= tol;
        }
    }
    if (b == 0) return 0.0;
    if (a == 0) return std::log(static_cast<double>(b));
    return -std::log(static_cast<double>(a) / static_cast<double>(b));
}

std::optional<double> sample_entropy_update(SampleEntropyState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    const double v = sample_entropy_of_window(s);
    s.last = v;
    return v;
}

void sample_entropy_batch(SampleEntropyState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, sample_entropy_update);
}

// ---------------------------------------------------------------- Shannon entropy

Result<ShannonEntropyState> shannon_entropy_state_new(std::uint64_t period, std::uint64_t bins) {
    if (period == 0) return CoreError::period_zero();
    if (bins == 0) return CoreError::period_zero();
    if (bins == 1) return CoreError::invalid_period("Shannon entropy needs bins >= 2");
    if (bins > MAX_PERIOD) return max_period_error();
    ShannonEntropyState s;
    s.window = WindowRing<double>(period);
    s.counts.assign(bins, 0);
    s.period = period;
    s.bins = bins;
    return s;
}

std::optional<double> shannon_entropy_update(ShannonEntropyState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    // Finite values only: the extremes do not depend on the visiting order,
    // and the values hi and lo are all that is read of them.
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    fold_extremes(s.window.data(), s.window.size(), hi, lo);
    double h = 0.0;
    if (hi > lo) {
        const double width = (hi - lo) / static_cast<double>(s.bins);
        const std::size_t last_bin = static_cast<std::size_t>(s.bins - 1);
        std::uint64_t* c = s.counts.data();
        for (std::size_t k = 0; k <= last_bin; ++k) c[k] = 0;
        s.window.for_each([&](double v) {
            std::size_t k = saturating_index(std::trunc((v - lo) / width));
            if (k > last_bin) k = last_bin;
            ++c[k];
        });
        const double nd = static_cast<double>(s.period);
        for (std::size_t k = 0; k <= last_bin; ++k) {
            if (c[k] == 0) continue;
            const double p = static_cast<double>(c[k]) / nd;
            h = h - std::log2(p) * p;
        }
    }
    s.last = h;
    return h;
}

void shannon_entropy_batch(ShannonEntropyState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, shannon_entropy_update);
}

// ---------------------------------------------------------------- Hurst exponent

Result<HurstExponentState> hurst_exponent_state_new(std::uint64_t period, std::uint64_t chunks) {
    if (chunks < 2) return CoreError::invalid_period("Hurst chunks must be >= 2");
    if (chunks > MAX_PERIOD) return max_period_error();
    if (period / 2 < chunks) return CoreError::invalid_period("Hurst period must be >= 2 * chunks");
    HurstExponentState s;
    s.window = WindowRing<double>(period);
    s.window_copy.reserve(period);
    s.period = period;
    s.chunks = chunks;
    return s;
}

std::optional<double> hurst_exponent_update(HurstExponentState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    copy_oldest_first(s.window, s.window_copy);
    const double* v = s.window_copy.data();
    const std::size_t n = s.window_copy.size();
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    std::uint64_t points = 0;
    for (std::size_t pieces = 1; pieces <= s.chunks; ++pieces) {
        const std::size_t w = n / pieces;
        const double wd = static_cast<double>(w);
        double total = 0.0;
        std::uint64_t counted = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const double* p = v + k * w;
            double sum = -0.0;
            for (std::size_t t = 0; t < w; ++t) sum = sum + p[t];
            const double mean = sum / wd;
            double run = 0.0;
            double top = -std::numeric_limits<double>::infinity();
            double bottom = std::numeric_limits<double>::infinity();
            double sq = 0.0;
            for (std::size_t t = 0; t < w; ++t) {
                const double d = p[t] - mean;
                run = run + d;
                if (run > top) top = run;
                if (run < bottom) bottom = run;
                sq = sq + d * d;
            }
            const double r = top - bottom;
            const double var = sq / wd;
            if (var == 0.0 || r == 0.0) continue;
            total = total + r / std::sqrt(var);
            ++counted;
        }
        if (counted == 0) continue;
        const double px = std::log(wd);
        const double py = std::log(total / static_cast<double>(counted));
        sx = sx + px;
        sy = sy + py;
        sxy = sxy + py * px;
        sxx = sxx + px * px;
        ++points;
    }
    if (points < 2) return 0.5;
    const double k = static_cast<double>(points);
    const double slope = (sxy * k - sy * sx) / (sxx * k - sx * sx);
    if (slope < 0.0) return 0.0;
    if (slope > 1.0) return 1.0;
    return slope;
}

void hurst_exponent_batch(HurstExponentState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, hurst_exponent_update);
}

// ---------------------------------------------------------------- autocorrelation

Result<AutocorrelationState> autocorrelation_state_new(std::uint64_t period, std::uint64_t lag) {
    if (lag == 0) return CoreError::invalid_period("autocorrelation lag must be >= 1");
    if (period <= lag) return CoreError::invalid_period("autocorrelation needs period > lag");
    AutocorrelationState s;
    s.window = WindowRing<double>(period);
    s.period = period;
    s.lag = lag;
    return s;
}

std::optional<double> autocorrelation_update(AutocorrelationState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    const WindowRing<double>& w = s.window;
    const std::size_t n = w.size();
    const std::size_t lag = static_cast<std::size_t>(s.lag);
    double total = -0.0;
    w.for_each([&](double v) { total = total + v; });
    const double mean = total / static_cast<double>(n);
    double den = 0.0;
    w.for_each([&](double v) {
        const double d = v - mean;
        den = den + d * d;
    });
    double num = 0.0;
    for (std::size_t t = 0; t + lag < n; ++t) num = num + (w[t + lag] - mean) * (w[t] - mean);
    if (den != 0.0) return num / den;
    return 0.0;
}

void autocorrelation_batch(AutocorrelationState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, autocorrelation_update);
}

}  // namespace qx
