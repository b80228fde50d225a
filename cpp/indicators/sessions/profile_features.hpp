// Features of the profile of the last `period` candles: SinglePrints (bins
// reached by exactly one candle), ProfileShape (where the volume point of
// control sits: lower third -1, middle 0, upper third +1) and
// HighLowVolumeNodes (centres of the fullest and of the thinnest non-empty
// volume bins).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "indicators/sessions/price_profile.hpp"

namespace qx {

struct ProfileFeatureState {
    std::optional<std::array<double, 2>> last;  // the one value in [0], or (hvn, lvn)
    ProfileWindow window;
    std::vector<double> bins;  // the step's histogram, reserved once
    std::uint64_t period = 0;
    std::uint64_t bin_count = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        last.reset();
    }
};

inline ProfileFeatureState profile_feature_state(std::uint64_t period, std::uint64_t bin_count) {
    ProfileFeatureState s;
    s.period = period;
    s.bin_count = bin_count;
    s.bins = bin_buffer<double>(bin_count);
    s.window = ProfileWindow(period);
    return s;
}

inline Result<ProfileFeatureState> single_prints_state_new(std::uint64_t period, std::uint64_t bin_count) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(bin_count)) return *e;
    return profile_feature_state(period, bin_count);
}

inline Result<ProfileFeatureState> profile_shape_state_new(std::uint64_t period, std::uint64_t bin_count) {
    if (auto e = check_period(period)) return *e;
    if (bin_count < 3) return CoreError::invalid_period("profile shape needs bins >= 3");
    if (bin_count > MAX_PERIOD) return max_period_error();
    return profile_feature_state(period, bin_count);
}

inline Result<ProfileFeatureState> high_low_volume_nodes_state_new(std::uint64_t period, std::uint64_t bin_count) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(bin_count)) return *e;
    return profile_feature_state(period, bin_count);
}

// The number of bins with a TPO count of exactly 1 (0 for a flat range).
inline std::optional<double> single_prints_update(ProfileFeatureState& s, const Candle& c) {
    s.window.push(profile_bar(c));
    if (!s.window.full()) return std::nullopt;
    const PriceRange r = window_range(s.window);
    double v = 0.0;
    if (!r.flat()) {
        tpo_histogram(s.window, r, s.bin_count, s.bins.data());
        std::uint64_t ones = 0;
        for (std::uint64_t k = 0; k < s.bin_count; ++k) ones += s.bins[k] == 1.0 ? 1 : 0;
        v = static_cast<double>(ones);
    }
    s.last = std::array<double, 2>{v, 0.0};
    return v;
}

inline std::optional<double> profile_shape_update(ProfileFeatureState& s, const Candle& c) {
    s.window.push(profile_bar(c));
    if (!s.window.full()) return std::nullopt;
    const PriceRange r = window_range(s.window);
    std::size_t g = 0;  // a flat range leaves every bin empty
    if (!r.flat()) {
        volume_histogram(s.window, r, s.bin_count, s.bins.data());
        g = poc_bin(s.bins.data(), s.bin_count);
    }
    const std::uint64_t b = s.bin_count, t = b / 3;
    const double v = g >= b - t ? 1.0 : (g < t ? -1.0 : 0.0);
    s.last = std::array<double, 2>{v, 0.0};
    return v;
}

inline std::optional<std::array<double, 2>> volume_nodes_update(ProfileFeatureState& s, const Candle& c) {
    s.window.push(profile_bar(c));
    if (!s.window.full()) return std::nullopt;
    const PriceRange r = window_range(s.window);
    if (r.flat()) {
        s.last = std::array<double, 2>{r.lo, r.lo};
        return s.last;
    }
    const double* bins = s.bins.data();
    volume_histogram(s.window, r, s.bin_count, s.bins.data());
    std::size_t h = 0;
    std::optional<std::size_t> l;
    for (std::size_t k = 0; k < s.bin_count; ++k) {
        if (bins[k] > bins[h]) h = k;
        if (bins[k] > 0.0 && (!l || bins[k] < bins[*l])) l = k;
    }
    const double width = bin_width(r, s.bin_count);
    s.last = std::array<double, 2>{bin_centre(r.lo, width, h), bin_centre(r.lo, width, l ? *l : h)};
    return s.last;
}

}  // namespace qx
