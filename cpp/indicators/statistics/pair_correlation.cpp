/*
 * Computes rolling measures of how two aligned series move together: Pearson, Spearman and Kendall
 * correlation of the pairs, the correlation and covariance of their one-step changes, and the lag
 * of strongest cross-correlation. Each measure has a constructor that checks its window, an update
 * that takes one pair and gives a value once the window is full, and a batch that runs over spans.
 * An update skips a pair with a non-finite member before touching the state. Pearson also has a
 * fast path that runs a vector kernel over a fresh state and then brings the state forward with
 * the per-row update. Spearman re-ranks its whole window on each update, Kendall adjusts pair
 * counts incrementally, and lead-lag recomputes a correlation for each shift.
 */
#include "indicators/statistics/pair_correlation.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "indicators/statistics/pearson_blocks.hpp"
#include "indicators/statistics/window_params.hpp"

namespace qx {

namespace {

// Clamped to [-1, 1]; NaN passes.
double clamp_unit(double r) {
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- Pearson

Result<PearsonState> pearson_correlation_state_new(std::uint64_t period) {
    if (auto e = check_window(period, 2, "pearson correlation needs period >= 2")) return *e;
    PearsonState s;
    s.w = PairMomentWindow(period, PairSpreads::both);
    s.period = period;
    return s;
}

// The step's pushes and readings (pair_window_batch), the same bits.
void pearson_batch(PearsonState& s, std::span<const double> x, std::span<const double> y, std::span<double> out) {
    pair_window_batch(s, &PearsonState::w, x, y, out, inline_step<pearson_correlation_update>, PairAsItComes{},
                      pair_reading::CorrelationReading{});
}

namespace detail {

namespace {

// The two-lane operations that pearson_blocks::kernel is written against, each built from one to
// three SSE2 intrinsics.
struct Sse2 {
    using T = __m128d;
    static constexpr std::size_t W = 2;
    static T zero() { return _mm_setzero_pd(); }
    static T set1(double v) { return _mm_set1_pd(v); }
    static T load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, T v) { _mm_storeu_pd(p, v); }
    static T add(T a, T b) { return _mm_add_pd(a, b); }
    static T sub(T a, T b) { return _mm_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm_mul_pd(a, b); }
    static T div(T a, T b) { return _mm_div_pd(a, b); }
    static T sqrt(T a) { return _mm_sqrt_pd(a); }
    // _mm_max_pd returns its second operand when either operand is NaN, so a NaN lane becomes 0.
    static T max0(T v) { return _mm_max_pd(v, _mm_setzero_pd()); }
    // A NaN lane passes through, because each min or max returns r, the second operand, when
    // either operand is NaN.
    static T clamp1(T r) { return _mm_min_pd(_mm_set1_pd(1.0), _mm_max_pd(_mm_set1_pd(-1.0), r)); }
    // A lane where p equals 0 gives an all-ones mask, and andnot turns that lane of r into 0. A
    // NaN p compares unequal, so that lane keeps r.
    static T zero_where_zero(T p, T r) { return _mm_andnot_pd(_mm_cmpeq_pd(p, _mm_setzero_pd()), r); }
    // Adds the high lane to the low lane and returns the low lane.
    static double hsum(T v) { return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v))); }
    // The lesser lane by lane, b where a is NaN; the least lane of a and of
    // b, in a pair.
    static T min(T a, T b) { return _mm_min_pd(a, b); }
    // unpacklo gives (a0, b0) and unpackhi gives (a1, b1), so the result is (min of a's lanes, min
    // of b's lanes).
    static __m128d least_pair(T a, T b) { return _mm_min_pd(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b)); }
    // Inclusive prefix of two lanes; the last lane in both; the first lane.
    static T scan(T d) { return _mm_add_pd(d, _mm_unpacklo_pd(_mm_setzero_pd(), d)); }
    static T last(T v) { return _mm_unpackhi_pd(v, v); }
    static double first(T v) { return _mm_cvtsd_f64(v); }
};

}  // namespace

void pearson_kernel_sse2(const double* x, const double* y, std::size_t len, std::size_t period, double* out,
                         std::span<const std::size_t> restarts) {
    pearson_blocks::kernel<Sse2>(x, y, len, period, out, restarts);
}

}  // namespace detail

void pearson_batch_fast(PearsonState& s, std::span<const double> x, std::span<const double> y,
                        std::span<double> out) {
    require_pair_lengths(x.size(), y.size(), out.size());
    const std::size_t n = static_cast<std::size_t>(s.period);
    MagnitudeRange rx, ry;
    // The kernel runs only if the input covers at least one window, the state has seen nothing,
    // and both series pass fast_eligible, which also fills rx and ry. Any other case goes through
    // the per-row batch.
    if (!(x.size() >= n && s.is_fresh() && fast_eligible(x, rx) && fast_eligible(y, ry))) {
        pearson_batch(s, x, y, out);
        return;
    }
    {
        // The rows where a huge value of either series leaves, in order (the
        // kernel finds those where a window turns flat itself).
        std::vector<std::size_t> restarts = dominant_evictions(x.data(), x.size(), n, rx);
        // Both lists are ascending, and the kernel expects its restarts in ascending order.
        const std::vector<std::size_t> in_y = dominant_evictions(y.data(), y.size(), n, ry);
        if (!in_y.empty()) {
            const std::size_t mid = restarts.size();
            restarts.insert(restarts.end(), in_y.begin(), in_y.end());
            // Merging keeps the order, and unique drops a row found in both lists. For example,
            // {5, 9} and {9, 12} become {5, 9, 9, 12} and then {5, 9, 12}.
            std::inplace_merge(restarts.begin(), restarts.begin() + static_cast<std::ptrdiff_t>(mid), restarts.end());
            restarts.erase(std::unique(restarts.begin(), restarts.end()), restarts.end());
        }
        // kernel_by_level chooses between the SSE2 and AVX2 kernels. Either one writes only to
        // out.
        kernel_by_level(detail::pearson_kernel_sse2, detail::pearson_kernel_avx2, x.data(), y.data(), x.size(), n,
                        out.data(), std::span<const std::size_t>(restarts));
    }
    // The kernel does not touch s, so the state is brought forward here with the per-row update.
    // Later updates then continue from the end of this input.
    replay_tail(s, x, y, n, pearson_correlation_update);
}

// ---------------------------------------------------------------- Spearman

Result<SpearmanCorrelationState> spearman_correlation_state_new(std::uint64_t period) {
    if (auto e = check_window(period, 2, "spearman correlation needs period >= 2")) return *e;
    SpearmanCorrelationState s;
    s.window = WindowRing<XY>(period);
    // With space for a full window reserved, the emplace_back calls in average_ranks stay within
    // capacity.
    s.scratch.reserve(period);
    // Ranks are indexed by window position, so both vectors are sized to the period before the
    // first ranking.
    s.ranks_x.assign(period, 0.0);
    s.ranks_y.assign(period, 0.0);
    s.period = period;
    return s;
}

void SpearmanCorrelationState::reset() {
    window.clear();
    scratch.clear();
    std::fill(ranks_x.begin(), ranks_x.end(), 0.0);
    std::fill(ranks_y.begin(), ranks_y.end(), 0.0);
}

namespace {

std::int64_t order_key(double v) {
    std::int64_t b;
    std::memcpy(&b, &v, sizeof b);
    // For a negative double, b >> 63 is -1. Shifted as unsigned, it becomes a mask of every bit
    // except the sign, and the XOR reverses the order of the negatives. For example, -2.0 gets a
    // smaller key than -1.0, and -0.0 gets -1, below +0.0's 0. Non-negative bits are unchanged.
    return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
}

// Average ranks of one coordinate of the window, by age position. Sorting by
// (total-order key, position) is the stable sort under the total order; runs
// of equal values (by ==, so -0.0 joins +0.0) share their mean rank.
template <class Get>
void average_ranks(SpearmanCorrelationState& s, Get get, std::vector<double>& ranks) {
    const std::size_t n = s.window.size();
    s.scratch.clear();
    // Pairing each key with its position breaks ties by age, which makes the sort stable.
    for (std::size_t i = 0; i < n; ++i) s.scratch.emplace_back(order_key(get(s.window[i])), i);
    std::sort(s.scratch.begin(), s.scratch.end());
    std::size_t c = 0;
    while (c < n) {
        const double first = get(s.window[s.scratch[c].second]);
        std::size_t d = c + 1;
        while (d < n && get(s.window[s.scratch[d].second]) == first) ++d;
        // The run covers the 1-based ranks c+1 .. d, and its mean is their midpoint. For example,
        // c = 2 and d = 5 cover ranks 3, 4 and 5, and each gets 4.
        const double rank = (static_cast<double>(d) + static_cast<double>(c + 1)) * 0.5;
        for (std::size_t k = c; k < d; ++k) ranks[s.scratch[k].second] = rank;
        c = d;
    }
}

}  // namespace

std::optional<double> spearman_correlation_update(SpearmanCorrelationState& s, double x, double y) {
    // Non-finite values are rejected before the push, so the window holds only finite pairs and
    // the equality test in average_ranks never sees NaN.
    if (!is_finite(x) || !is_finite(y)) return std::nullopt;
    s.window.push(XY{x, y});
    if (!s.window.full()) return std::nullopt;
    // Both rankings index by window position, so ranks_x[i] and ranks_y[i] belong to the same
    // pair.
    average_ranks(s, [](const XY& p) { return p.x; }, s.ranks_x);
    average_ranks(s, [](const XY& p) { return p.y; }, s.ranks_y);
    const std::size_t n = s.window.size();
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double rx = s.ranks_x[i], ry = s.ranks_y[i];
        sx = sx + rx;
        sy = sy + ry;
        sxx = sxx + rx * rx;
        syy = syy + ry * ry;
        sxy = sxy + rx * ry;
    }
    // The window is full here, so the period equals n. The variances are population variances: the
    // mean of squares minus the square of the mean.
    const double nd = static_cast<double>(s.period);
    const double mx = sx / nd, my = sy / nd;
    const double vx = PairMomentWindow::floor_zero(sxx / nd - mx * mx);
    const double vy = PairMomentWindow::floor_zero(syy / nd - my * my);
    const double p = vx * vy;
    // If every value in either series ties, its rank variance is 0 and the result is 0, not a
    // division by zero.
    if (p == 0.0) return 0.0;
    return clamp_unit((sxy / nd - mx * my) / std::sqrt(p));
}

void spearman_correlation_batch(SpearmanCorrelationState& s, std::span<const double> x, std::span<const double> y,
                                std::span<double> out) {
    default_pair_batch(s, x, y, out, spearman_correlation_update);
}

// ---------------------------------------------------------------- Kendall

Result<KendallTauState> kendall_tau_state_new(std::uint64_t period) {
    if (auto e = check_window(period, 2, "Kendall tau needs period >= 2")) return *e;
    KendallTauState s;
    s.window = WindowRing<XY>(period);
    s.period = period;
    return s;
}

void KendallTauState::reset() {
    last.reset();
    window.clear();
    concordant = discordant = ties_x = ties_y = 0;
}

namespace {

// Adds `sign` to the counts that the pair of points (p, q) falls in: an x
// tie (and a y tie too when y is equal), else a y tie, else concordant or
// discordant. Without branches: on real data the outcome is a coin toss.
struct PairCounts {
    std::int64_t concordant = 0, discordant = 0, ties_x = 0, ties_y = 0;
};

// The counts of the point p against every window point from `from` on, in
// registers; the caller adds or subtracts them.
inline PairCounts classify_all(const WindowRing<XY>& w, std::size_t from, const XY& p) {
    // Builds counts in locals for the caller to add to or subtract from the running totals.
    PairCounts c;
    for (std::size_t i = from; i < w.size(); ++i) {
        const XY& q = w[i];
        const std::int64_t tx = p.x == q.x;
        const std::int64_t ty = p.y == q.y;
        const std::int64_t apart = (1 - tx) & (1 - ty);
        // For points apart in both coordinates, this is 1 when they are ordered the same way. For
        // example, p=(1,2) and q=(3,5) are concordant, while q=(3,0) would be discordant.
        const std::int64_t same_way = (p.x < q.x) == (p.y < q.y);
        c.ties_x += tx;
        c.ties_y += ty;
        // A pair tied in both coordinates counts once in ties_x and once in ties_y, and in neither
        // of the other two counts.
        c.concordant += apart & same_way;
        c.discordant += apart & (1 - same_way);
    }
    return c;
}

}  // namespace

std::optional<double> kendall_tau_update(KendallTauState& s, double x, double y) {
    if (!is_finite(x) || !is_finite(y)) return std::nullopt;
    const std::size_t held = s.window.size();
    const bool full = held == s.period;
    // The push below will evict the oldest point, so its pairs with the points that stay (index 1
    // onward) are removed first.
    if (full) {
        const PairCounts gone = classify_all(s.window, 1, s.window.oldest());
        s.concordant -= gone.concordant;
        s.discordant -= gone.discordant;
        s.ties_x -= gone.ties_x;
        s.ties_y -= gone.ties_y;
    }
    const XY now{x, y};
    // The new point is compared before the push, so it never meets itself or the point leaving.
    const PairCounts added = classify_all(s.window, full ? 1 : 0, now);
    s.concordant += added.concordant;
    s.discordant += added.discordant;
    s.ties_x += added.ties_x;
    s.ties_y += added.ties_y;
    s.window.push(now);
    if (!s.window.full()) return std::nullopt;
    const std::int64_t n = static_cast<std::int64_t>(s.period);
    // The number of distinct pairs, for example 10 for n = 5.
    const std::int64_t n0 = n * (n - 1) / 2;
    // The tau-b denominator. For example, with n=4, n0=6, ties_x=1, ties_y=0, concordant=4 and
    // discordant=1, v=30 and tau=3/sqrt(30), about 0.548.
    const double v = static_cast<double>(n0 - s.ties_y) * static_cast<double>(n0 - s.ties_x);
    double tau = 0.0;
    // v is 0 only when every pair ties in x or every pair ties in y, and then tau stays 0.
    if (v != 0.0) tau = clamp_unit(static_cast<double>(s.concordant - s.discordant) / std::sqrt(v));
    // Kept for value() and is_ready(), which read this field rather than the window.
    s.last = tau;
    return tau;
}

void kendall_tau_batch(KendallTauState& s, std::span<const double> x, std::span<const double> y,
                       std::span<double> out) {
    default_pair_batch(s, x, y, out, kendall_tau_update);
}

// ---------------------------------------------------------------- changes of two series

Result<ReturnPairState> return_pair_state_new(std::uint64_t period, const char* message, PairSpreads reads) {
    if (auto e = check_window(period, 2, message)) return *e;
    ReturnPairState s;
    s.w = PairMomentWindow(period, reads);
    s.period = period;
    return s;
}

Result<ReturnPairState> rolling_correlation_state_new(std::uint64_t period) {
    return return_pair_state_new(period, "rolling correlation needs period >= 2", PairSpreads::both);
}
Result<ReturnPairState> rolling_covariance_state_new(std::uint64_t period) {
    return return_pair_state_new(period, "rolling covariance needs period >= 2", PairSpreads::both);
}

void rolling_correlation_batch(ReturnPairState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out) {
    // PairChanges turns each pair into its difference from the previous pair. It copies the
    // previous pair from the state at start and writes it back when settled.
    pair_window_batch(s, &ReturnPairState::w, a, b, out, inline_step<rolling_correlation_update>, PairChanges{},
                      pair_reading::CorrelationReading{});
}
void rolling_covariance_batch(ReturnPairState& s, std::span<const double> a, std::span<const double> b,
                              std::span<double> out) {
    pair_window_batch(s, &ReturnPairState::w, a, b, out, inline_step<rolling_covariance_update>, PairChanges{},
                      pair_reading::CovarianceReading{});
}

// ---------------------------------------------------------------- lead-lag

Result<LeadLagCrossCorrelationState> lead_lag_cross_correlation_state_new(std::uint64_t window,
                                                                          std::uint64_t max_lag) {
    // The window is checked before max_lag, so an invalid window is reported first.
    if (window < 2) return CoreError::invalid_period("lead-lag cross-correlation needs window >= 2");
    if (window > MAX_PERIOD) return max_period_error();
    if (max_lag == 0) return CoreError::invalid_period("lead-lag cross-correlation needs max_lag >= 1");
    // window + 2 * max_lag, computed exactly: a length no ring can hold is a MemoryError.
    const std::uint64_t capacity = checked_add(window, checked_mul(2, max_lag));
    LeadLagCrossCorrelationState s;
    // Both rings hold window + 2 * max_lag values, which is room for b's segment shifted max_lag
    // either way around a's.
    s.a = WindowRing<double>(capacity);
    s.b = WindowRing<double>(capacity);
    s.window = window;
    s.max_lag = max_lag;
    s.capacity = capacity;
    return s;
}

// Computes the population correlation of w values of a from ring position p and w values of b from
// q. The first pass finds the means, and the second sums the centred products.
double lead_lag_window_correlation(const LeadLagCrossCorrelationState& s, std::size_t p, std::size_t q) {
    const std::size_t w = static_cast<std::size_t>(s.window);
    const double wd = static_cast<double>(w);
    const double a0 = s.a[p], b0 = s.b[q];
    double ta = 0.0, tb = 0.0;
    bool flat_a = true, flat_b = true;
    for (std::size_t t = 0; t < w; ++t) {
        const double at = s.a[p + t], bt = s.b[q + t];
        ta = ta + at;
        tb = tb + bt;
        flat_a = flat_a & (at == a0);
        flat_b = flat_b & (bt == b0);
    }
    // A segment whose values are all equal has that value as its mean (w
    // equal values, summed and divided, need not give it back): no variance,
    // so a correlation of 0, not one of rounding residues.
    const double ma = flat_a ? a0 : ta / wd, mb = flat_b ? b0 : tb / wd;
    double saa = 0.0, sbb = 0.0, sab = 0.0;
    for (std::size_t t = 0; t < w; ++t) {
        const double da = s.a[p + t] - ma;
        const double db = s.b[q + t] - mb;
        saa = saa + da * da;
        sbb = sbb + db * db;
        sab = sab + da * db;
    }
    const double va = PairMomentWindow::floor_zero(saa / wd);
    const double vb = PairMomentWindow::floor_zero(sbb / wd);
    const double v = va * vb;
    // A zero product, such as from a flat segment, gives 0 instead of a division.
    if (v == 0.0) return 0.0;
    return clamp_unit((sab / wd) / std::sqrt(v));
}

std::optional<std::tuple<std::int64_t, double>> lead_lag_cross_correlation_update(LeadLagCrossCorrelationState& s,
                                                                                 double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.a.push(a);
    s.b.push(b);
    // No result until the rings have filled, so the first output comes at the capacity-th accepted
    // pair.
    if (s.a.size() < s.capacity) return std::nullopt;
    const std::size_t L = static_cast<std::size_t>(s.max_lag);
    std::int64_t best_lag = 0;
    // a's segment starts L positions in. For example, window 3 and max_lag 2 give capacity 7, with
    // a at positions 2..4 and b's start moving from 0 to 4.
    double best = lead_lag_window_correlation(s, L, L);
    double best_mag = std::fabs(best);
    for (std::size_t k = 1; k <= L; ++k) {
        // b's segment starts k positions earlier, so it pairs a with older b values, and the lag
        // is recorded as -k.
        const double rn = lead_lag_window_correlation(s, L, L - k);
        // A strict comparison keeps the earlier candidate on equal magnitude: lag 0 first, then
        // the smaller |k|, and the negative lag before the positive one.
        if (std::fabs(rn) > best_mag) {
            best_lag = -static_cast<std::int64_t>(k);
            best = rn;
            best_mag = std::fabs(rn);
        }
        const double rp = lead_lag_window_correlation(s, L, L + k);
        if (std::fabs(rp) > best_mag) {
            best_lag = static_cast<std::int64_t>(k);
            best = rp;
            best_mag = std::fabs(rp);
        }
    }
    return std::tuple<std::int64_t, double>{best_lag, best};
}

void lead_lag_cross_correlation_batch(LeadLagCrossCorrelationState& s, std::span<const double> a,
                                      std::span<const double> b, Rows<2> out) {
    // Each output row has two columns, so both lengths are doubled before comparing with the flat
    // output size.
    require_pair_lengths(a.size() * 2, b.size() * 2, out.data.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto v = lead_lag_cross_correlation_update(s, a[i], b[i]);
        double* row = out.row(i);
        // The lag is written as a double in column 0. Both columns get NO_VALUE when the update
        // gives nothing.
        row[0] = v ? static_cast<double>(std::get<0>(*v)) : NO_VALUE;
        row[1] = v ? std::get<1>(*v) : NO_VALUE;
    }
}

}  // namespace qx
