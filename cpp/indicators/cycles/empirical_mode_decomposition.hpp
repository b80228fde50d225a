// EmpiricalModeDecomposition: the mean of a band-pass (bandwidth 0.1) over the
// last 2 * period values, with thresholds from the averages of the last 50
// held band-pass peaks and valleys.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/cycles/bandpass.hpp"

namespace qx {

inline constexpr std::size_t EMD_EXTREMES = 50;

struct EmdState {
    double x1 = 0.0;  // previous input
    double x2 = 0.0;  // input two back
    std::uint8_t seen = 0;  // inputs taken, saturating at 2
    std::optional<double> last;
    WindowRing<double> band;     // the last 2 * period band-pass values
    WindowRing<double> peaks;    // the held peak of each of the last 50 steps
    WindowRing<double> valleys;  // the held valley of each of the last 50 steps
    std::uint64_t period = 0;
    double fraction = 0.0;
    double beta = 0.0;
    double alpha = 0.0;
    double bp1 = 0.0;
    double bp2 = 0.0;
    double peak = 0.0;
    double valley = 0.0;
    // Running sums, rebuilt from their rings only when overflow has made one
    // non-finite, a value dwarfing every other in its ring has left, or (a
    // test made once per lap of the extremes' rings) a spike's ringing has
    // faded: the band-pass rings down gradually after a spike, no value
    // leaving dwarfs the next, and the spike's residue would otherwise outlast
    // the ringing for good (resum_if_faded). The largest magnitude beyond the
    // price that entered each ring since its sum was last taken is kept for
    // that test.
    double band_sum = 0.0;
    double peak_sum = 0.0;
    double valley_sum = 0.0;
    // Whether the band-pass rings down at all: with beta = +-1 (periods 1
    // and 2) it has a pole on the unit circle and integrates, keeping a
    // spike's residue in its own values for good. Taking its sums again
    // cannot remove that, so the test for a spike that has rung down is left
    // out (an infinite `least` for resum_if_faded).
    bool fades = true;
    double band_largest = 0.0;
    double peak_largest = 0.0;
    double valley_largest = 0.0;
    // Non-finite band-pass values held in `band` (a filter driven past the
    // double range): while any is held the running sum cannot be rebuilt.
    std::uint64_t band_non_finite = 0;

    // The thresholds, 0.0 before the first output: worked out when read from
    // the sums the last step left, which every step from the first output on
    // would set them from (two divisions at every row, for a getter read once
    // a batch, took a quarter of the batch's time).
    double upper() const { return last ? (fraction * peak_sum) / 50.0 : 0.0; }
    double lower() const { return last ? (valley_sum * fraction) / 50.0 : 0.0; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return std::max<std::uint64_t>(2 * period, EMD_EXTREMES); }
    void reset() {
        x1 = x2 = 0.0;
        seen = 0;
        last.reset();
        band.clear();
        peaks.clear();
        valleys.clear();
        bp1 = bp2 = peak = valley = 0.0;
        band_sum = peak_sum = valley_sum = 0.0;
        band_largest = peak_largest = valley_largest = 0.0;
        band_non_finite = 0;
    }
};

Result<EmdState> emd_state_new(std::uint64_t period, double fraction);

inline std::optional<double> emd_update(EmdState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double bp = 0.0;
    if (s.seen == 2) [[likely]]
        bp = band_pass_value(s.alpha, s.beta, s.bp1, s.bp2, x, s.x2);
    else
        s.seen += 1;
    // Extremes of the previous band-pass value, before anything shifts.
    if (s.bp1 > bp && s.bp1 > s.bp2) s.peak = s.bp1;
    if (bp > s.bp1 && s.bp2 > s.bp1) s.valley = s.bp1;
    s.bp2 = s.bp1;
    s.bp1 = bp;
    s.x2 = s.x1;
    s.x1 = x;

    double old = 0.0;
    if (s.band.push(bp, old)) {
        s.band_sum = s.band_sum - old;
        if (!is_finite(old)) s.band_non_finite -= 1;
    }
    if (!is_finite(bp)) [[unlikely]]
        s.band_non_finite += 1;
    s.band_sum = bp + s.band_sum;
    // While the window holds a non-finite value, no sum taken from it is
    // finite: the running one stands.
    if (s.band_non_finite == 0)
        guard_sums(s.band, old, bp, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.band_sum);

    if (s.peaks.push(s.peak, old)) s.peak_sum = s.peak_sum - old;
    s.peak_sum = s.peak + s.peak_sum;
    guard_sums(s.peaks, old, s.peak, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.peak_sum);
    if (s.valleys.push(s.valley, old)) s.valley_sum = s.valley_sum - old;
    s.valley_sum = s.valley + s.valley_sum;
    guard_sums(s.valleys, old, s.valley, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.valley_sum);
    // Band-pass values beyond the price itself, which only a bar far off the
    // series gives, count as a spike's in the test for one that has rung
    // down (resum_if_faded), made once per lap of the extremes' rings.
    const double least = s.fades ? std::fabs(x) : INFINITY;
    s.band_largest = largest_entered(s.band_largest, bp, least);
    s.peak_largest = largest_entered(s.peak_largest, s.peak, least);
    s.valley_largest = largest_entered(s.valley_largest, s.valley, least);
    if (s.valleys.view().head == 0) [[unlikely]] {
        if (may_have_faded(s.band_sum, s.band_largest, bp, least) & (s.band_non_finite == 0)) [[unlikely]] {
            const FadedSum f = resum_if_faded(s.band.view(), s.band_sum, s.band_largest, least);
            s.band_sum = f.sum;
            s.band_largest = f.largest;
        }
        if (may_have_faded(s.peak_sum, s.peak_largest, s.peak, least)) [[unlikely]] {
            const FadedSum f = resum_if_faded(s.peaks.view(), s.peak_sum, s.peak_largest, least);
            s.peak_sum = f.sum;
            s.peak_largest = f.largest;
        }
        if (may_have_faded(s.valley_sum, s.valley_largest, s.valley, least)) [[unlikely]] {
            const FadedSum f = resum_if_faded(s.valleys.view(), s.valley_sum, s.valley_largest, least);
            s.valley_sum = f.sum;
            s.valley_largest = f.largest;
        }
    }

    if (!s.band.full() || !s.peaks.full()) return std::nullopt;
    const double mean = s.band_sum / static_cast<double>(2 * s.period);
    s.last = mean;
    return mean;
}

void emd_batch(EmdState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
