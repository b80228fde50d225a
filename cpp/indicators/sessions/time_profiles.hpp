// Profiles of the trading day and week, keyed by the local calendar position of
// each candle: TimeOfDayReturnProfile and DayOfWeekProfile (mean close-to-close
// return per time-of-day bucket or weekday), IntradayVolatilityProfile (sample
// standard deviation of the returns per bucket, by Welford's method) and
// VolumeByTimeProfile (mean volume per bucket). Every value returns the whole
// profile. A return is filed under the position of the later candle of its
// pair; timestamps need not increase.
//
// The profile kept as the last one always equals what the per-bucket sums give,
// and a candle changes one bucket only, so a step recomputes that bucket's
// entry and hands out the whole kept profile.
//
// A bucket keeps its returns for good, so a return beyond the double range (a
// bad print's) and a sum of squares that overflows are kept as
// return_terms.hpp says: the bucket stays as far off as its formula keeps it,
// a number, never an infinity or a NaN for good.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/sessions/return_terms.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

using ProfileRow = WideRow<0>;

// The bucket of a candle by its local minute of the day.
inline std::uint64_t candle_time_bucket(std::int64_t timestamp, std::int32_t utc_offset_minutes,
                                        std::uint64_t buckets) {
    return time_bucket(minute_of_day(second_of_day(local_seconds(timestamp, utc_offset_minutes))), buckets);
}

// Mean close-to-close return per bucket; `by_weekday` keys by the local weekday
// (seven buckets, Monday first) instead of the time of day.
struct ReturnProfileState {
    std::optional<double> previous_close;
    std::vector<double> sums;
    std::vector<std::uint64_t> counts;
    std::vector<double> profile;  // the last profile, kept current
    bool has_profile = false;
    bool by_weekday = false;
    std::uint64_t buckets = 0;
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return has_profile; }
    std::uint64_t warmup_period() const { return 2; }
    std::size_t row_width() const { return static_cast<std::size_t>(buckets); }
    void reset() {
        previous_close.reset();
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(profile.begin(), profile.end(), 0.0);
        has_profile = false;
    }
};

inline ReturnProfileState return_profile_state(std::uint64_t buckets, bool by_weekday, std::int32_t offset) {
    ReturnProfileState s;
    s.buckets = buckets;
    s.by_weekday = by_weekday;
    s.utc_offset_minutes = offset;
    s.sums.assign(buckets, 0.0);
    s.counts.assign(buckets, 0);
    s.profile.assign(buckets, 0.0);
    return s;
}

inline Result<ReturnProfileState> time_of_day_return_profile_state_new(std::uint64_t buckets,
                                                                       std::int32_t utc_offset_minutes) {
    if (auto e = check_period(buckets)) return *e;
    return return_profile_state(buckets, false, utc_offset_minutes);
}

inline Result<ReturnProfileState> day_of_week_profile_state_new(std::int32_t utc_offset_minutes) {
    return return_profile_state(7, true, utc_offset_minutes);
}

[[gnu::always_inline]] inline std::optional<ProfileRow> return_profile_update(ReturnProfileState& s, const Candle& c) {
    const std::optional<double> p = s.previous_close;
    s.previous_close = c.close;
    if (!p) return std::nullopt;
    const std::int64_t secs = local_seconds(c.timestamp, s.utc_offset_minutes);
    const std::uint64_t k = s.by_weekday ? static_cast<std::uint64_t>(weekday(local_day(secs)))
                                         : time_bucket(minute_of_day(second_of_day(secs)), s.buckets);
    // A return beyond the range makes the sum so too; the sum is held then.
    double sum = ratio_return(*p, c.close) + s.sums[k];
    if (!is_finite(sum)) [[unlikely]]
        sum = within_range(sum);
    s.sums[k] = sum;
    s.counts[k] += 1;
    s.profile[k] = sum / static_cast<double>(s.counts[k]);
    s.has_profile = true;
    return ProfileRow{{}, s.profile};
}

inline std::tuple<std::uint64_t, std::int32_t> return_profile_params(const ReturnProfileState& s) {
    return {s.buckets, s.utc_offset_minutes};
}

// Sample standard deviation of the returns per time-of-day bucket.
struct IntradayVolatilityProfileState {
    std::optional<double> previous_close;
    std::vector<std::uint64_t> counts;
    std::vector<double> means;
    std::vector<double> m2;  // Welford's running sums of squared deviations (infinite: kept in `wide`)
    std::vector<double> wide;  // a sum that overflowed, scaled by 2^-1100 (return_terms.hpp)
    std::vector<double> profile;
    bool has_profile = false;
    std::uint64_t buckets = 0;
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return has_profile; }
    std::uint64_t warmup_period() const { return 2; }
    std::size_t row_width() const { return static_cast<std::size_t>(buckets); }
    void reset() {
        previous_close.reset();
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(means.begin(), means.end(), 0.0);
        std::fill(m2.begin(), m2.end(), 0.0);
        std::fill(wide.begin(), wide.end(), 0.0);
        std::fill(profile.begin(), profile.end(), 0.0);
        has_profile = false;
    }
};

inline Result<IntradayVolatilityProfileState> intraday_volatility_profile_state_new(std::uint64_t buckets,
                                                                                    std::int32_t utc_offset_minutes) {
    if (auto e = check_period(buckets)) return *e;
    IntradayVolatilityProfileState s;
    s.buckets = buckets;
    s.utc_offset_minutes = utc_offset_minutes;
    s.counts.assign(buckets, 0);
    s.means.assign(buckets, 0.0);
    s.m2.assign(buckets, 0.0);
    s.wide.assign(buckets, 0.0);
    s.profile.assign(buckets, 0.0);
    return s;
}

// A bucket whose return lies beyond the range, or whose sum of squared
// deviations overflows or has overflowed before: the step again with the
// return held in range and the sum going on scaled (return_terms.hpp), from
// the bucket's mean before the step. Out of the step's loop.
[[gnu::noinline, gnu::cold]] inline double intraday_volatility_widen(IntradayVolatilityProfileState& s,
                                                                    std::uint64_t k, double r, std::uint64_t n) {
    r = within_range(r);
    const double d = r - s.means[k];
    const double mean = d / static_cast<double>(n) + s.means[k];
    s.means[k] = mean;
    const double m2 = d * (r - mean) + s.m2[k];
    if (m2 <= DBL_MAX) {
        s.m2[k] = m2;
    } else {
        s.wide[k] = widened_m2(s.m2[k], s.wide[k], d, r - mean);
        s.m2[k] = std::numeric_limits<double>::infinity();
    }
    return n >= 2 ? m2_root(s.m2[k], s.wide[k], static_cast<double>(n - 1)) : 0.0;
}

[[gnu::always_inline]] inline std::optional<ProfileRow> intraday_volatility_update(IntradayVolatilityProfileState& s,
                                                                                    const Candle& c) {
    const std::optional<double> p = s.previous_close;
    s.previous_close = c.close;
    if (!p) return std::nullopt;
    const std::uint64_t k = candle_time_bucket(c.timestamp, s.utc_offset_minutes, s.buckets);
    const double r = ratio_return(*p, c.close);
    const std::uint64_t n = s.counts[k] + 1;
    s.counts[k] = n;
    // Each operation rounded on its own (the build never contracts).
    const double d = r - s.means[k];
    const double mean = d / static_cast<double>(n) + s.means[k];
    const double m2 = d * (r - mean) + s.m2[k];
    // A return beyond the range makes m2 infinite or NaN too: one test.
    if (m2 <= DBL_MAX) [[likely]] {
        s.means[k] = mean;
        s.m2[k] = m2;
        s.profile[k] = n >= 2 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0.0;
    } else {
        s.profile[k] = intraday_volatility_widen(s, k, r, n);
    }
    s.has_profile = true;
    return ProfileRow{{}, s.profile};
}

inline std::tuple<std::uint64_t, std::int32_t> intraday_volatility_params(const IntradayVolatilityProfileState& s) {
    return {s.buckets, s.utc_offset_minutes};
}

// Mean candle volume per time-of-day bucket; a profile from the first candle.
struct VolumeByTimeProfileState {
    std::vector<double> sums;
    std::vector<std::uint64_t> counts;
    std::vector<double> profile;
    bool has_profile = false;
    std::uint64_t buckets = 0;
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return has_profile; }
    std::uint64_t warmup_period() const { return 1; }
    std::size_t row_width() const { return static_cast<std::size_t>(buckets); }
    void reset() {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(profile.begin(), profile.end(), 0.0);
        has_profile = false;
    }
};

inline Result<VolumeByTimeProfileState> volume_by_time_profile_state_new(std::uint64_t buckets,
                                                                        std::int32_t utc_offset_minutes) {
    if (auto e = check_period(buckets)) return *e;
    VolumeByTimeProfileState s;
    s.buckets = buckets;
    s.utc_offset_minutes = utc_offset_minutes;
    s.sums.assign(buckets, 0.0);
    s.counts.assign(buckets, 0);
    s.profile.assign(buckets, 0.0);
    return s;
}

inline ProfileRow volume_by_time_update(VolumeByTimeProfileState& s, const Candle& c) {
    const std::uint64_t k = candle_time_bucket(c.timestamp, s.utc_offset_minutes, s.buckets);
    s.sums[k] = c.volume + s.sums[k];
    s.counts[k] += 1;
    s.profile[k] = s.sums[k] / static_cast<double>(s.counts[k]);
    s.has_profile = true;
    return ProfileRow{{}, s.profile};
}

inline std::tuple<std::uint64_t, std::int32_t> volume_by_time_params(const VolumeByTimeProfileState& s) {
    return {s.buckets, s.utc_offset_minutes};
}

}  // namespace qx
