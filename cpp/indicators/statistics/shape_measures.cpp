#include "indicators/statistics/shape_measures.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/sorted_window.hpp"
#include "indicators/base/equal_run.hpp"
#include "indicators/statistics/window_rows.hpp"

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

namespace {

// The entropy from the pair counts: 0.0 without a match, ln(B) when no match
// survives the longer templates, else -ln(A / B).
double sample_entropy_from_counts(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return 0.0;
    if (a == 0) return std::log(static_cast<double>(b));
    return -std::log(static_cast<double>(a) / static_cast<double>(b));
}

// The sample entropy of the window v[0 .. n).
double sample_entropy_of(const double* v, std::size_t n, std::size_t m, double r_factor) {
    const double nd = static_cast<double>(n);
    // A flat window is perfectly regular, whatever its rounded mean.
    if (all_equal(v, n)) return 0.0;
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
    const double tol = std::sqrt(var) * r_factor;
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
    return sample_entropy_from_counts(a, b);
}

// |d| <= tol in each lane (d finite: -0.0 compares as 0.0).
[[gnu::always_inline]] inline Mask4 within(Lanes4 d, Lanes4 tol) { return (d < 0.0 ? -d : d) <= tol; }

// sample_entropy_of the windows p[k .. k + n), k < 4: every template pair is
// tested in all lanes at once (a lane whose pair failed at an earlier
// coordinate only carries a false along), and the counts are kept per lane.
struct SampleEntropyRows {
    std::size_t n;
    std::size_t m;
    double r_factor;

    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const double nd = static_cast<double>(n);
        const Lanes4 first = lanes_at(p);
        Mask4 flat = {-1, -1, -1, -1};
        Lanes4 total = lanes_of(-0.0);
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 x = lanes_at(p + t);
            total = total + x;
            flat &= x == first;
        }
        const Lanes4 mean = total / lanes_of(nd);
        Lanes4 sq = lanes_of(0.0);
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 d = lanes_at(p + t) - mean;
            sq = sq + d * d;
        }
        const Lanes4 q = sq / lanes_of(nd);
        Lanes4 tol;
        double var[4];
        for (int k = 0; k < 4; ++k) {
            var[k] = q[k] > 0.0 ? q[k] : 0.0;
            tol[k] = std::sqrt(var[k]) * r_factor;
        }
        const std::size_t starts = n - m;
        Mask4 a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
        for (std::size_t i = 0; i < starts; ++i)
            for (std::size_t j = i + 1; j < starts; ++j) {
                Mask4 ok = {-1, -1, -1, -1};
                for (std::size_t k = 0; k < m; ++k) ok &= within(lanes_at(p + i + k) - lanes_at(p + j + k), tol);
                b -= ok;
                a -= ok & within(lanes_at(p + i + m) - lanes_at(p + j + m), tol);
            }
        for (int k = 0; k < 4; ++k)
            res[k] = flat[k] != 0 || var[k] == 0.0
                         ? 0.0
                         : sample_entropy_from_counts(static_cast<std::uint64_t>(a[k]), static_cast<std::uint64_t>(b[k]));
    }
    [[gnu::always_inline]] double one(const double* p) const { return sample_entropy_of(p, n, m, r_factor); }
};

}  // namespace

double sample_entropy_of_window(SampleEntropyState& s) {
    copy_oldest_first(s.window, s.window_copy);
    return sample_entropy_of(s.window_copy.data(), s.window_copy.size(), static_cast<std::size_t>(s.m), s.r_factor);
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
    window_rows_batch(s, s.window, in, out, sample_entropy_update,
                      SampleEntropyRows{static_cast<std::size_t>(s.period), static_cast<std::size_t>(s.m), s.r_factor},
                      [&](double v) { s.last = v; });
}

// ---------------------------------------------------------------- Shannon entropy

Result<ShannonEntropyState> shannon_entropy_state_new(std::uint64_t period, std::uint64_t bins) {
    if (period == 0) return CoreError::period_zero();
    if (bins == 0) return CoreError::period_zero();
    if (bins == 1) return CoreError::invalid_period("Shannon entropy needs bins >= 2");
    if (bins > MAX_PERIOD) return max_period_error();
    ShannonEntropyState s;
    s.window = WindowRing<double>(period);
    s.counts.reserve(bins);  // touched only when the first value is computed
    s.period = period;
    s.bins = bins;
    return s;
}

namespace {

// The bin of a value's position (v - lo) / width: truncated toward zero with
// saturation, NaN and negatives giving 0 and anything past the last bin the
// last bin (the conversion itself truncates, for every quotient below 2^63).
[[gnu::always_inline]] inline std::size_t shannon_bin(double q, std::size_t last_bin) {
    if (!(q >= 0.0)) return 0;
    if (!(q < 9223372036854775808.0)) return last_bin;
    const std::size_t k = static_cast<std::size_t>(static_cast<std::int64_t>(q));
    return k > last_bin ? last_bin : k;
}

// The entropy of a histogram in bin order, skipping empty bins. A bin's term
// depends on its count alone: each is worked out once, the first time a bin
// holds that many values, and kept (`terms`, one slot per count).
double shannon_of_counts(const std::uint64_t* c, std::size_t bins, std::vector<double>& terms, double nd) {
    double h = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        if (c[k] == 0) continue;
        double& t = terms[c[k]];
        if (t != t) {
            const double p = static_cast<double>(c[k]) / nd;
            t = std::log2(p) * p;
        }
        h = h - t;
    }
    return h;
}

// The entropy of the window v[0 .. n) in any order: the extremes and the
// histogram do not depend on the order the values are visited in.
double shannon_of(ShannonEntropyState& s, const double* v, std::size_t n) {
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    fold_extremes(v, n, hi, lo);
    if (!(hi > lo)) return 0.0;
    const double width = (hi - lo) / static_cast<double>(s.bins);
    const std::size_t bins = static_cast<std::size_t>(s.bins);
    s.counts.assign(bins, 0);
    std::uint64_t* c = s.counts.data();
    for (std::size_t t = 0; t < n; ++t) ++c[shannon_bin((v[t] - lo) / width, bins - 1)];
    return shannon_of_counts(c, bins, s.terms, static_cast<double>(s.period));
}

// shannon_of the windows p[k .. k + n), k < 4: extremes and bin positions in
// the lanes, one histogram per lane. Past a modest number of bins the four
// histograms are not worth their room: each window is taken alone.
struct ShannonRows {
    ShannonEntropyState* s;
    std::size_t n;
    std::vector<std::uint64_t>* hist;  // 4 * bins counters

    static constexpr std::size_t LANE_BINS_MAX = 1024;

    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const std::size_t bins = static_cast<std::size_t>(s->bins);
        if (bins > LANE_BINS_MAX) {
            for (int k = 0; k < 4; ++k) res[k] = shannon_of(*s, p + k, n);
            return;
        }
        Lanes4 hi = lanes_of(-std::numeric_limits<double>::infinity());
        Lanes4 lo = lanes_of(std::numeric_limits<double>::infinity());
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 v = lanes_at(p + t);
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        const Lanes4 width = (hi - lo) / lanes_of(static_cast<double>(bins));
        std::uint64_t* c = hist->data();
        for (std::size_t j = 0; j < 4 * bins; ++j) c[j] = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 q = (lanes_at(p + t) - lo) / width;
            for (int k = 0; k < 4; ++k) ++c[k * bins + shannon_bin(q[k], bins - 1)];
        }
        const double nd = static_cast<double>(s->period);
        for (int k = 0; k < 4; ++k)
            res[k] = hi[k] > lo[k] ? shannon_of_counts(c + k * bins, bins, s->terms, nd) : 0.0;
    }
    [[gnu::always_inline]] double one(const double* p) const { return shannon_of(*s, p, n); }
};

// The table of terms (one slot per count) is made by the first step or batch
// that takes a value, before it changes anything: a failed allocation then
// applies nothing. Reset keeps it; it depends on the period alone.
void make_terms(ShannonEntropyState& s) {
    if (s.terms.empty()) s.terms.assign(static_cast<std::size_t>(s.period) + 1, NO_VALUE);
}

}  // namespace

std::optional<double> shannon_entropy_update(ShannonEntropyState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    make_terms(s);
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    // The ring's storage order serves: nothing here depends on the order.
    const double h = shannon_of(s, s.window.data(), s.window.size());
    s.last = h;
    return h;
}

void shannon_entropy_batch(ShannonEntropyState& s, std::span<const double> in, std::span<double> out) {
    if (in.empty()) return;
    make_terms(s);
    std::vector<std::uint64_t> hist;
    if (s.bins <= ShannonRows::LANE_BINS_MAX) hist.resize(4 * static_cast<std::size_t>(s.bins));
    window_rows_batch(s, s.window, in, out, shannon_entropy_update,
                      ShannonRows{&s, static_cast<std::size_t>(s.period), &hist}, [&](double v) { s.last = v; });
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

namespace {

// The least-squares points of the pieces' rescaled ranges, then the slope
// limited to [0, 1]; 0.5 with fewer than two points.
struct HurstFit {
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    std::uint64_t points = 0;

    void add(double px, double py) {
        sx = sx + px;
        sy = sy + py;
        sxy = sxy + py * px;
        sxx = sxx + px * px;
        ++points;
    }
    double slope() const {
        if (points < 2) return 0.5;
        const double k = static_cast<double>(points);
        const double b = (sxy * k - sy * sx) / (sxx * k - sx * sx);
        if (b < 0.0) return 0.0;
        if (b > 1.0) return 1.0;
        return b;
    }
};

// The Hurst exponent of the window v[0 .. n) over 1 .. chunks pieces.
double hurst_of_window(const double* v, std::size_t n, std::size_t chunks) {
    HurstFit fit;
    for (std::size_t pieces = 1; pieces <= chunks; ++pieces) {
        const std::size_t w = n / pieces;
        const double wd = static_cast<double>(w);
        double total = 0.0;
        std::uint64_t counted = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const double* p = v + k * w;
            // A flat piece has no range and no spread, whatever its rounded mean.
            if (all_equal(p, w)) continue;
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
        fit.add(std::log(wd), std::log(total / static_cast<double>(counted)));
    }
    return fit.slope();
}

// hurst_of_window of the windows p[k .. k + n), k < 4, in the lanes. A piece
// left out adds +0.0 to a total that is +0.0 or positive, which leaves it as
// it is.
struct HurstRows {
    std::size_t n;
    std::size_t chunks;

    [[gnu::always_inline]] void four(const double* v, double* res) const {
        HurstFit fit[4];
        for (std::size_t pieces = 1; pieces <= chunks; ++pieces) {
            const std::size_t w = n / pieces;
            const double wd = static_cast<double>(w);
            const Lanes4 wl = lanes_of(wd);
            Lanes4 total = lanes_of(0.0);
            Mask4 counted = {0, 0, 0, 0};
            for (std::size_t k = 0; k < pieces; ++k) {
                const double* p = v + k * w;
                const Lanes4 first = lanes_at(p);
                Mask4 flat = {-1, -1, -1, -1};
                Lanes4 sum = lanes_of(-0.0);
                for (std::size_t t = 0; t < w; ++t) {
                    const Lanes4 x = lanes_at(p + t);
                    sum = sum + x;
                    flat &= x == first;
                }
                const Lanes4 mean = sum / wl;
                Lanes4 run = lanes_of(0.0);
                Lanes4 top = lanes_of(-std::numeric_limits<double>::infinity());
                Lanes4 bottom = lanes_of(std::numeric_limits<double>::infinity());
                Lanes4 sq = lanes_of(0.0);
                for (std::size_t t = 0; t < w; ++t) {
                    const Lanes4 d = lanes_at(p + t) - mean;
                    run = run + d;
                    top = run > top ? run : top;
                    bottom = run < bottom ? run : bottom;
                    sq = sq + d * d;
                }
                const Lanes4 r = top - bottom;
                const Lanes4 var = sq / wl;
                Lanes4 root;
                for (int j = 0; j < 4; ++j) root[j] = std::sqrt(var[j]);
                const Mask4 valid = ~flat & (var != 0.0) & (r != 0.0);
                total = total + (valid ? r / root : lanes_of(0.0));
                counted -= valid;
            }
            const double px = std::log(wd);
            for (int j = 0; j < 4; ++j)
                if (counted[j] != 0) fit[j].add(px, std::log(total[j] / static_cast<double>(counted[j])));
        }
        for (int j = 0; j < 4; ++j) res[j] = fit[j].slope();
    }
    [[gnu::always_inline]] double one(const double* v) const { return hurst_of_window(v, n, chunks); }
};

}  // namespace

std::optional<double> hurst_exponent_update(HurstExponentState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.window.size() < s.period) return std::nullopt;
    copy_oldest_first(s.window, s.window_copy);
    return hurst_of_window(s.window_copy.data(), s.window_copy.size(), static_cast<std::size_t>(s.chunks));
}

void hurst_exponent_batch(HurstExponentState& s, std::span<const double> in, std::span<double> out) {
    window_rows_batch(s, s.window, in, out, hurst_exponent_update,
                      HurstRows{static_cast<std::size_t>(s.period), static_cast<std::size_t>(s.chunks)},
                      [](double) {});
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
    const double first = w.oldest();
    bool flat = true;
    w.for_each([&](double v) {
        total = total + v;
        flat &= v == first;
    });
    // A flat window has no deviations, whatever its rounded mean.
    if (flat) return 0.0;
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

namespace {

// autocorrelation_update's reading of the windows p[k .. k + n).
struct AutocorrelationRows {
    std::size_t n;
    std::size_t lag;

    [[gnu::always_inline]] void four(const double* p, double* res) const {
        const Lanes4 first = lanes_at(p);
        Lanes4 total = lanes_of(-0.0);
        Mask4 flat = {-1, -1, -1, -1};
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 v = lanes_at(p + t);
            total = total + v;
            flat &= v == first;
        }
        const Lanes4 mean = total / lanes_of(static_cast<double>(n));
        Lanes4 den = lanes_of(0.0), num = lanes_of(0.0);
        for (std::size_t t = 0; t < n; ++t) {
            const Lanes4 d = lanes_at(p + t) - mean;
            den = den + d * d;
        }
        for (std::size_t t = 0; t + lag < n; ++t) num = num + (lanes_at(p + t + lag) - mean) * (lanes_at(p + t) - mean);
        for (int k = 0; k < 4; ++k) res[k] = flat[k] != 0 ? 0.0 : den[k] != 0.0 ? num[k] / den[k] : 0.0;
    }
    [[gnu::always_inline]] double one(const double* p) const {
        double total = -0.0;
        bool flat = true;
        for (std::size_t t = 0; t < n; ++t) {
            total = total + p[t];
            flat &= p[t] == p[0];
        }
        if (flat) return 0.0;
        const double mean = total / static_cast<double>(n);
        double den = 0.0, num = 0.0;
        for (std::size_t t = 0; t < n; ++t) den = den + (p[t] - mean) * (p[t] - mean);
        for (std::size_t t = 0; t + lag < n; ++t) num = num + (p[t + lag] - mean) * (p[t] - mean);
        return den != 0.0 ? num / den : 0.0;
    }
};

}  // namespace

void autocorrelation_batch(AutocorrelationState& s, std::span<const double> in, std::span<double> out) {
    window_rows_batch(s, s.window, in, out, autocorrelation_update,
                      AutocorrelationRows{static_cast<std::size_t>(s.period), static_cast<std::size_t>(s.lag)},
                      [](double) {});
}

}  // namespace qx
