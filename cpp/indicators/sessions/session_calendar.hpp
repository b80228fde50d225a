// The session calendar: a candle's millisecond timestamp read as local time
// under a fixed offset from UTC (no time-zone database, no daylight saving),
// in the proleptic Gregorian calendar with a year 0 and negative years before
// it. Integer arithmetic only, defined for every 64-bit timestamp and every
// 32-bit offset; divisions of possibly negative values round toward negative
// infinity, so the second before the epoch is 1969-12-31 23:59:59.
//
// Also here: the new-session rule and the return rule that the timestamped
// classes share, and the month lengths.
#pragma once
#include <cstdint>

namespace qx {

struct LocalDate {
    std::int64_t year = 0;
    std::uint32_t month = 1;  // 1 to 12
    std::uint32_t day = 1;    // 1 to 31
    bool operator==(const LocalDate&) const = default;
};

inline constexpr std::int64_t SECONDS_PER_DAY = 86400;
inline constexpr std::int64_t MINUTES_PER_DAY = 1440;

// a / b rounded toward negative infinity, for b > 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q - ((a % b) < 0 ? 1 : 0);
}

// floor(timestamp / 1000) + offset * 60, the offset widened first. Neither
// term can overflow: |timestamp / 1000| < 2^54 and |offset * 60| < 2^37.
constexpr std::int64_t local_seconds(std::int64_t timestamp_ms, std::int32_t utc_offset_minutes) {
    return floor_div(timestamp_ms, 1000) + static_cast<std::int64_t>(utc_offset_minutes) * 60;
}

// Day 0 is 1970-01-01.
constexpr std::int64_t local_day(std::int64_t local_secs) { return floor_div(local_secs, SECONDS_PER_DAY); }

// 0 to 86399, never negative.
constexpr std::int64_t second_of_day(std::int64_t local_secs) {
    return local_secs - local_day(local_secs) * SECONDS_PER_DAY;
}

constexpr std::int64_t hour_of_day(std::int64_t second_of_day) { return second_of_day / 3600; }

constexpr std::int64_t minute_of_day(std::int64_t second_of_day) {
    return hour_of_day(second_of_day) * 60 + (second_of_day % 3600) / 60;
}

// 0 is Monday, 6 Sunday; 1970-01-01 was a Thursday (3).
constexpr std::int64_t weekday(std::int64_t day) {
    const std::int64_t r = (day + 3) % 7;
    return r < 0 ? r + 7 : r;
}

// Bucket b of `buckets` equal parts of the day (as equal as whole minutes
// allow) holds the minutes m with m * buckets / 1440 == b; with 24 buckets it
// is the hour. `buckets` is at least 1 and at most MAX_PERIOD, so the product
// cannot overflow.
constexpr std::uint64_t time_bucket(std::int64_t minute_of_day, std::uint64_t buckets) {
    const std::uint64_t b = static_cast<std::uint64_t>(minute_of_day) * buckets / MINUTES_PER_DAY;
    return b < buckets - 1 ? b : buckets - 1;
}

// The civil date of a day number, counted in eras of 400 years (146097 days)
// whose years start on 1 March, so that a leap day ends its year. Exact for the
// local day of every timestamp (|day| < 2^47).
constexpr LocalDate civil_from_days(std::int64_t day) {
    const std::int64_t z = day + 719468;  // days since 0000-03-01
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;                                     // 0 to 146096
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0 to 399
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0 to 365, from 1 March
    const std::int64_t mp = (5 * doy + 2) / 153;                                   // 0 is March, 11 February
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return LocalDate{y, static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d)};
}

// The local day of a candle stamped `timestamp_ms`.
constexpr std::int64_t candle_local_day(std::int64_t timestamp_ms, std::int32_t utc_offset_minutes) {
    return local_day(local_seconds(timestamp_ms, utc_offset_minutes));
}

constexpr LocalDate local_date(std::int64_t timestamp_ms, std::int32_t utc_offset_minutes) {
    return civil_from_days(candle_local_day(timestamp_ms, utc_offset_minutes));
}

// The local hour (0 to 23) of a candle stamped `timestamp_ms`.
constexpr std::int64_t candle_hour(std::int64_t timestamp_ms, std::int32_t utc_offset_minutes) {
    return hour_of_day(second_of_day(local_seconds(timestamp_ms, utc_offset_minutes)));
}

// Leap years by divisibility alone, which holds for year 0 and negative years
// as civil_from_days numbers them.
constexpr bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
    constexpr std::uint32_t LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) return is_leap_year(year) ? 29 : 28;
    return LENGTHS[month - 1];
}

// x / base - 1, a division then a subtraction (never fused); 0 when the base
// is zero of either sign. A negative base is divided as it comes.
inline double ratio_return(double base, double x) {
    if (base == 0.0) return 0.0;
    return x / base - 1.0;
}

// The new-session rule. A candle opens a session when no date is stored or
// its local date differs from the stored one, in either direction: several
// missing days are one change, and the candles of one date form one session in
// whatever order they come. The date is kept as its day number: civil dates
// and day numbers correspond one to one, so comparing the numbers is
// comparing the dates, without working out the date of every candle.
struct SessionDate {
    std::int64_t day = 0;
    bool open = false;  // a date is stored

    // True when `d` opens a new session; `d` is then the stored date.
    [[gnu::always_inline]] bool advance(std::int64_t d) {
        const bool fresh = !open || d != day;
        day = d;
        open = true;
        return fresh;
    }
    bool same(std::int64_t d) const { return open && d == day; }
    void reset() {
        day = 0;
        open = false;
    }
};

}  // namespace qx
