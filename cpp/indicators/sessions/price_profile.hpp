// The price profile of a rolling candle window: the window's range cut into
// `bin_count` equal bins, each candle adding its volume spread evenly over the
// bins it covers (a volume profile) or one count to each of them (a TPO
// profile). The machinery here is shared by VolumeProfile and TpoProfile and
// by the value-area, naked-POC and profile-feature classes.
//
// A window keeps each candle's high, low and volume: the only fields a profile
// reads. Sums run in window order (oldest first) or in bin order, and that
// order is part of the result.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct ProfileBar {
    double high;
    double low;
    double volume;
};

using ProfileWindow = WindowRing<ProfileBar>;

inline ProfileBar profile_bar(const Candle& c) { return {c.high, c.low, c.volume}; }

// A zero-filled per-bin buffer; a count no vector can hold is MemoryError.
template <class T>
std::vector<T> bin_buffer(std::uint64_t n) {
    std::vector<T> v;
    if (n > v.max_size()) throw std::bad_alloc();
    v.assign(static_cast<std::size_t>(n), T{});
    return v;
}

struct PriceRange {
    double lo;
    double hi;
    bool flat() const { return !(hi - lo > 0.0); }
};

// The lowest low and highest high, in window order from +inf and -inf.
template <class Window>
PriceRange window_range(const Window& w) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    w.for_each([&](const ProfileBar& b) {
        if (b.low < lo) lo = b.low;
        if (b.high > hi) hi = b.high;
    });
    return {lo, hi};
}

// floor((p - lo) / width) held to [0, top], top = bin_count - 1 as a double;
// a quotient that is not a number gives bin 0, and the top edge falls in the
// last bin.
inline std::size_t bin_index(double p, double lo, double width, double top) {
    double f = std::floor((p - lo) / width);
    if (f != f) return 0;
    if (f < 0.0) f = 0.0;
    if (f > top) f = top;
    return static_cast<std::size_t>(f);
}

inline double bin_width(const PriceRange& r, std::uint64_t bin_count) {
    return (r.hi - r.lo) / static_cast<double>(bin_count);
}
inline double bin_centre(double lo, double width, std::size_t k) {
    return lo + width * (static_cast<double>(k) + 0.5);
}
inline double bin_lower_edge(double lo, double width, std::size_t k) { return lo + width * static_cast<double>(k); }
inline double bin_upper_edge(double lo, double width, std::size_t k) {
    return lo + width * (static_cast<double>(k) + 1.0);
}

// Volume spread evenly over the bins each candle covers; zero-volume candles
// add nothing. For a range that is not flat.
template <class Window>
void volume_histogram(const Window& w, const PriceRange& r, std::uint64_t bin_count, double* bins) {
    std::fill(bins, bins + bin_count, 0.0);
    const double width = bin_width(r, bin_count);
    const double top = static_cast<double>(bin_count - 1);
    w.for_each([&](const ProfileBar& b) {
        if (b.volume == 0.0) return;
        const std::size_t a = bin_index(b.low, r.lo, width, top);
        const std::size_t z = bin_index(b.high, r.lo, width, top);
        const double share = b.volume / static_cast<double>(z - a + 1);
        for (std::size_t k = a; k <= z; ++k) bins[k] = bins[k] + share;
    });
}

// One count in every bin each candle covers, for a range that is not flat.
// The counts are whole numbers far below 2^53, so they are gathered as steps
// at the first and past the last covered bin and summed once: exactly the
// counts that adding 1 bin by bin gives.
template <class Window>
void tpo_histogram(const Window& w, const PriceRange& r, std::uint64_t bin_count, double* bins) {
    std::fill(bins, bins + bin_count, 0.0);
    const double width = bin_width(r, bin_count);
    const double top = static_cast<double>(bin_count - 1);
    w.for_each([&](const ProfileBar& b) {
        const std::size_t a = bin_index(b.low, r.lo, width, top);
        const std::size_t z = bin_index(b.high, r.lo, width, top);
        bins[a] += 1.0;
        if (z + 1 < bin_count) bins[z + 1] -= 1.0;
    });
    double run = 0.0;
    for (std::uint64_t k = 0; k < bin_count; ++k) {
        run += bins[k];
        bins[k] = run;
    }
}

// The first bin holding the largest value (ties go to the lower bin).
inline std::size_t poc_bin(const double* bins, std::uint64_t bin_count) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < bin_count; ++k)
        if (bins[k] > bins[best]) best = k;
    return best;
}

// VolumeProfile and TpoProfile: (price_low, price_high, bins) once the window is full.
struct PriceProfileState {
    ProfileWindow window;
    std::vector<double> bins;  // the last profile's bins
    bool has_last = false;
    bool tpo = false;
    std::uint64_t period = 0;
    std::uint64_t bin_count = 0;

    bool is_ready() const { return has_last; }
    std::uint64_t warmup_period() const { return period; }
    std::size_t row_width() const { return static_cast<std::size_t>(checked_add(bin_count, 2)); }
    void reset() {
        window.clear();
        has_last = false;
    }
};

inline Result<PriceProfileState> price_profile_state(std::uint64_t period, std::uint64_t bin_count, bool tpo) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(bin_count)) return *e;
    PriceProfileState s;
    s.tpo = tpo;
    s.period = period;
    s.bin_count = bin_count;
    checked_add(bin_count, 2);  // the batch row width
    s.bins = bin_buffer<double>(bin_count);
    s.window = ProfileWindow(period);
    return s;
}

inline Result<PriceProfileState> volume_profile_state_new(std::uint64_t period, std::uint64_t bin_count) {
    return price_profile_state(period, bin_count, false);
}
inline Result<PriceProfileState> tpo_profile_state_new(std::uint64_t period, std::uint64_t bin_count) {
    return price_profile_state(period, bin_count, true);
}

inline std::optional<WideRow<2>> price_profile_update(PriceProfileState& s, const Candle& c) {
    s.window.push(profile_bar(c));
    if (!s.window.full()) return std::nullopt;
    const PriceRange r = window_range(s.window);
    double* bins = s.bins.data();
    if (r.flat()) {
        std::fill(bins, bins + s.bin_count, 0.0);
        if (s.tpo) {
            bins[0] = static_cast<double>(s.window.size());
        } else {
            double total = -0.0;
            s.window.for_each([&](const ProfileBar& b) { total = total + b.volume; });
            bins[0] = total;
        }
        s.has_last = true;
        return WideRow<2>{{r.lo, r.lo}, s.bins};
    }
    if (s.tpo)
        tpo_histogram(s.window, r, s.bin_count, bins);
    else
        volume_histogram(s.window, r, s.bin_count, bins);
    s.has_last = true;
    return WideRow<2>{{r.lo, r.hi}, s.bins};
}

inline std::tuple<std::uint64_t, std::uint64_t> price_profile_params(const PriceProfileState& s) {
    return {s.period, s.bin_count};
}

}  // namespace qx
