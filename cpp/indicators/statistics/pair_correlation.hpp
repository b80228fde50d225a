// How two aligned series move together over a rolling window: the Pearson,
// Spearman and Kendall correlations of the pairs, the correlation and
// covariance of their one-step changes, and the lag at which they correlate
// most strongly.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/pair_moment_window.hpp"

namespace qx {

// ---------------------------------------------------------------- Pearson

struct PearsonState {
    PairMomentWindow w;
    std::uint64_t period = 0;

    bool is_fresh() const { return w.empty(); }
    bool is_ready() const { return w.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { w.clear(); }
};

Result<PearsonState> pearson_correlation_state_new(std::uint64_t period);

inline std::optional<double> pearson_correlation_update(PearsonState& s, double x, double y) {
    if (!is_finite(x) || !is_finite(y)) return std::nullopt;
    s.w.push(x, y);
    if (!s.w.is_full()) return std::nullopt;
    return s.w.correlation();
}

void pearson_batch(PearsonState& s, std::span<const double> x, std::span<const double> y, std::span<double> out);
// The blocked vector kernel on a fresh state and input within FAST_ABS_LIMIT
// (values equal pearson_batch to rounding); otherwise pearson_batch.
void pearson_batch_fast(PearsonState& s, std::span<const double> x, std::span<const double> y,
                        std::span<double> out);

namespace detail {
// One kernel over rows [0, len) of a fresh window of `period` >= 2 rows, with
// len >= period: NaN in rows 0 .. period - 2, the correlations after. At
// each of the `restarts` (ascending rows where a huge value of either series
// leaves), and at each row where the window of either series turns flat, a
// block starts from sums taken afresh.
using PearsonKernel = void (*)(const double* x, const double* y, std::size_t len, std::size_t period, double* out,
                               std::span<const std::size_t> restarts);
void pearson_kernel_sse2(const double* x, const double* y, std::size_t len, std::size_t period, double* out,
                         std::span<const std::size_t> restarts = {});
void pearson_kernel_avx2(const double* x, const double* y, std::size_t len, std::size_t period, double* out,
                         std::span<const std::size_t> restarts = {});
}  // namespace detail

// ---------------------------------------------------------------- Spearman

struct SpearmanCorrelationState {
    WindowRing<XY> window;
    std::vector<std::pair<std::int64_t, std::uint64_t>> scratch;  // (order key, position)
    std::vector<double> sorted_values;
    std::vector<double> ranks_x;
    std::vector<double> ranks_y;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset();
};

Result<SpearmanCorrelationState> spearman_correlation_state_new(std::uint64_t period);
std::optional<double> spearman_correlation_update(SpearmanCorrelationState& s, double x, double y);
void spearman_correlation_batch(SpearmanCorrelationState& s, std::span<const double> x, std::span<const double> y,
                                std::span<double> out);

// ---------------------------------------------------------------- Kendall

struct KendallTauState {
    std::optional<double> last;
    WindowRing<XY> window;
    std::uint64_t period = 0;
    std::int64_t concordant = 0;
    std::int64_t discordant = 0;
    std::int64_t ties_x = 0;
    std::int64_t ties_y = 0;

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset();
};

Result<KendallTauState> kendall_tau_state_new(std::uint64_t period);
std::optional<double> kendall_tau_update(KendallTauState& s, double x, double y);
void kendall_tau_batch(KendallTauState& s, std::span<const double> x, std::span<const double> y,
                       std::span<double> out);

// ---------------------------------------------------------------- changes of two series

struct ReturnPairState {
    PairMomentWindow w;  // first: the step's calls out of line take its address, the state's own
    bool has_previous = false;
    double previous_a = 0.0;
    double previous_b = 0.0;
    std::uint64_t period = 0;

    bool is_ready() const { return w.is_full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_previous = false;
        previous_a = previous_b = 0.0;
        w.clear();
    }
};

// Period below 2 (0 included) -> InvalidPeriod with `message`; then above MAX_PERIOD.
Result<ReturnPairState> return_pair_state_new(std::uint64_t period, const char* message, PairSpreads reads);
Result<ReturnPairState> rolling_correlation_state_new(std::uint64_t period);
Result<ReturnPairState> rolling_covariance_state_new(std::uint64_t period);

// Pushes the changes against the previous accepted pair; true once the
// window is full.
inline bool return_pair_push(ReturnPairState& s, double a, double b) {
    if (!s.has_previous) {
        s.has_previous = true;
        s.previous_a = a;
        s.previous_b = b;
        return false;
    }
    const double da = a - s.previous_a;
    const double db = b - s.previous_b;
    s.previous_a = a;
    s.previous_b = b;
    s.w.push(da, db);
    return s.w.is_full();
}

// The feed of pair_window_batch for the changes: the previous pair in locals.
struct PairChanges {
    double previous_a = 0.0, previous_b = 0.0;

    void start(const ReturnPairState& s) {
        previous_a = s.previous_a;
        previous_b = s.previous_b;
    }
    [[gnu::always_inline]] bool operator()(double a, double b, double& da, double& db) {
        if (!((a - a) + (b - b) == 0.0)) return false;  // not both finite
        da = a - previous_a;
        db = b - previous_b;
        previous_a = a;
        previous_b = b;
        return true;
    }
    void settle(ReturnPairState& s) const {
        s.previous_a = previous_a;
        s.previous_b = previous_b;
    }
};

inline std::optional<double> rolling_correlation_update(ReturnPairState& s, double a, double b) {
    if (!((a - a) + (b - b) == 0.0)) return std::nullopt;  // not both finite
    if (!return_pair_push(s, a, b)) return std::nullopt;
    return s.w.correlation();
}
inline std::optional<double> rolling_covariance_update(ReturnPairState& s, double a, double b) {
    if (!((a - a) + (b - b) == 0.0)) return std::nullopt;  // not both finite
    if (!return_pair_push(s, a, b)) return std::nullopt;
    return s.w.covariance();
}
void rolling_correlation_batch(ReturnPairState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out);
void rolling_covariance_batch(ReturnPairState& s, std::span<const double> a, std::span<const double> b,
                              std::span<double> out);

// ---------------------------------------------------------------- lead-lag

struct LeadLagCrossCorrelationState {
    WindowRing<double> a;  // capacity T = window + 2 * max_lag
    WindowRing<double> b;
    std::uint64_t window = 0;
    std::uint64_t max_lag = 0;
    std::uint64_t capacity = 0;

    bool is_ready() const { return a.size() == capacity; }
    std::uint64_t warmup_period() const { return capacity; }
    void reset() {
        a.clear();
        b.clear();
    }
};

Result<LeadLagCrossCorrelationState> lead_lag_cross_correlation_state_new(std::uint64_t window,
                                                                          std::uint64_t max_lag);
// (lag, correlation); a positive lag means a leads b.
std::optional<std::tuple<std::int64_t, double>> lead_lag_cross_correlation_update(LeadLagCrossCorrelationState& s,
                                                                                 double a, double b);
double lead_lag_window_correlation(const LeadLagCrossCorrelationState& s, std::size_t p, std::size_t q);
void lead_lag_cross_correlation_batch(LeadLagCrossCorrelationState& s, std::span<const double> a,
                                      std::span<const double> b, Rows<2> out);

}  // namespace qx
