// Window statistics of the shape of one series rather than its moments:
// SAMPLEENT (sample entropy), SHANNONENT (entropy in bits of the window's
// histogram), HurstExponent (rescaled-range estimate) and Autocorrelation
// (at a fixed lag). Each keeps the last `period` accepted values and
// recomputes its measure from them at every output; a non-finite value gives
// nothing and changes nothing.
//
// None of the four tests `period` against MAX_PERIOD: their buffers are
// reserved at construction, and a length no buffer can hold (or a failed
// reservation) is std::bad_alloc, MemoryError at the boundary.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// ---------------------------------------------------------------- sample entropy

// SAMPLEENT: period >= m + 2, m >= 1, r_factor finite and above zero.
struct SampleEntropyState {
    WindowRing<double> window;
    std::vector<double> window_copy;  // the window oldest first, rewritten at every output
    std::uint64_t period = 0;
    std::uint64_t m = 0;
    double r_factor = 0.0;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const { return last; }
    std::tuple<std::uint64_t, std::uint64_t, double> params() const { return {period, m, r_factor}; }
    void reset() {
        window.clear();
        window_copy.clear();
        last.reset();
    }
};

Result<SampleEntropyState> sample_entropy_state_new(std::uint64_t period, std::uint64_t m, double r_factor);

// The sample entropy of a full window: B template pairs of length m within
// sqrt(var) * r_factor, A of them still within it at length m + 1; 0.0 for a
// flat window or no match, ln(B) when A = 0, else -ln(A / B).
double sample_entropy_of_window(SampleEntropyState& s);

std::optional<double> sample_entropy_update(SampleEntropyState& s, double x);
void sample_entropy_batch(SampleEntropyState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- Shannon entropy

// SHANNONENT: period >= 1, 2 <= bins <= MAX_PERIOD.
struct ShannonEntropyState {
    WindowRing<double> window;
    std::vector<std::uint64_t> counts;  // the histogram of one output, zeroed for each; room for `bins`
    std::vector<double> terms;          // log2(c / period) * (c / period) by count c, NaN until needed
    std::uint64_t period = 0;
    std::uint64_t bins = 0;
    std::optional<double> last;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const { return last; }
    std::tuple<std::uint64_t, std::uint64_t> params() const { return {period, bins}; }
    void reset() {
        window.clear();
        last.reset();
    }
};

Result<ShannonEntropyState> shannon_entropy_state_new(std::uint64_t period, std::uint64_t bins);

// Entropy in bits of the window over `bins` equal-width bins spanning its
// range; 0.0 for a flat window.
std::optional<double> shannon_entropy_update(ShannonEntropyState& s, double x);
void shannon_entropy_batch(ShannonEntropyState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- Hurst exponent

// HurstExponent: 2 <= chunks <= MAX_PERIOD, period >= 2 * chunks.
struct HurstExponentState {
    WindowRing<double> window;
    std::vector<double> window_copy;  // the window oldest first, rewritten at every output
    std::uint64_t period = 0;
    std::uint64_t chunks = 0;

    bool is_ready() const { return window.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        window_copy.clear();
    }
};

Result<HurstExponentState> hurst_exponent_state_new(std::uint64_t period, std::uint64_t chunks);

// The least-squares slope of ln(mean R/S) against ln(piece length) over
// 1 .. chunks pieces, limited to [0, 1]; 0.5 with fewer than two points.
std::optional<double> hurst_exponent_update(HurstExponentState& s, double x);
void hurst_exponent_batch(HurstExponentState& s, std::span<const double> in, std::span<double> out);

// ---------------------------------------------------------------- autocorrelation

// Autocorrelation: 1 <= lag < period.
struct AutocorrelationState {
    WindowRing<double> window;
    std::uint64_t period = 0;
    std::uint64_t lag = 0;

    bool is_ready() const { return window.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<AutocorrelationState> autocorrelation_state_new(std::uint64_t period, std::uint64_t lag);

// Lagged sum of products of deviations from the window mean over the sum of
// squared deviations; 0.0 when that sum is zero.
std::optional<double> autocorrelation_update(AutocorrelationState& s, double x);
void autocorrelation_batch(AutocorrelationState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
