// Native checks of the session calendar: dates against a day-by-day civil
// count, floor division on timestamps before the epoch, weekdays, hours,
// minutes, time buckets and the return rule.
#include <cstdint>
#include <limits>

#include "check.hpp"
#include "indicators/sessions/session_calendar.hpp"

using namespace qx;

namespace {

struct Civil {
    std::int64_t y;
    std::uint32_t m, d;
    void next() {
        if (d < days_in_month(y, m)) {
            ++d;
        } else if (m < 12) {
            ++m;
            d = 1;
        } else {
            ++y;
            m = 1;
            d = 1;
        }
    }
};

bool same_date(const LocalDate& a, std::int64_t y, std::uint32_t m, std::uint32_t d) {
    return a.year == y && a.month == m && a.day == d;
}

// Every day from 1 March of year -800 to well past 2400, one step at a time:
// crosses negative years, year 0, the century rules and the era boundaries.
void test_civil_dates_against_a_day_count() {
    // 0000-03-01 is day -719468; year -800 starts two eras (292194 days) before.
    std::int64_t day = -719468 - 2 * 146097;
    Civil c{-800, 3, 1};
    int bad = 0;
    for (; day < 200000; ++day, c.next()) {
        const LocalDate got = civil_from_days(day);
        if (!same_date(got, c.y, c.m, c.d) && bad++ < 5)
            std::fprintf(stderr, "  day %lld: %lld-%u-%u, want %lld-%u-%u\n", static_cast<long long>(day),
                         static_cast<long long>(got.year), got.month, got.day, static_cast<long long>(c.y), c.m,
                         c.d);
    }
    QX_CHECK(bad == 0);
}

void test_worked_dates() {
    QX_CHECK(same_date(civil_from_days(0), 1970, 1, 1));
    QX_CHECK(same_date(civil_from_days(58), 1970, 2, 28));
    QX_CHECK(same_date(civil_from_days(59), 1970, 3, 1));
    QX_CHECK(same_date(civil_from_days(11016), 2000, 2, 29));
    QX_CHECK(same_date(civil_from_days(-719468), 0, 3, 1));
    QX_CHECK(same_date(civil_from_days(-719469), 0, 2, 29));
    QX_CHECK(same_date(civil_from_days(-1), 1969, 12, 31));
    // The extremes of the timestamp range stay exact and in range.
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    const LocalDate a = local_date(lo, std::numeric_limits<std::int32_t>::min());
    const LocalDate b = local_date(hi, std::numeric_limits<std::int32_t>::max());
    QX_CHECK(a.month >= 1 && a.month <= 12 && a.day >= 1 && a.day <= days_in_month(a.year, a.month));
    QX_CHECK(b.month >= 1 && b.month <= 12 && b.day >= 1 && b.day <= days_in_month(b.year, b.month));
    QX_CHECK(a.year < -290000000 && b.year > 290000000);
}

void test_local_time_floors() {
    // -1 ms and -1000 ms are second -1, -1001 ms second -2.
    QX_CHECK(local_seconds(-1, 0) == -1);
    QX_CHECK(local_seconds(-1000, 0) == -1);
    QX_CHECK(local_seconds(-1001, 0) == -2);
    QX_CHECK(local_seconds(999, 0) == 0);
    const std::int64_t s = local_seconds(-1, 0);
    QX_CHECK(local_day(s) == -1 && second_of_day(s) == 86399);
    QX_CHECK(hour_of_day(second_of_day(s)) == 23 && minute_of_day(second_of_day(s)) == 1439);
    QX_CHECK(weekday(local_day(s)) == 2);
    QX_CHECK(weekday(0) == 3 && weekday(4) == 0 && weekday(-4) == 6 && weekday(-7) == 3);
    QX_CHECK(candle_local_day(86399999, 0) == 0 && candle_local_day(86400000, 0) == 1);
    // Offsets: -1 minute, one hour, one day, and the widest 32-bit offset.
    QX_CHECK(same_date(local_date(0, -1), 1969, 12, 31));
    QX_CHECK(minute_of_day(second_of_day(local_seconds(0, -1))) == 1439);
    QX_CHECK(candle_hour(0, 60) == 1);
    QX_CHECK(same_date(local_date(0, 1440), 1970, 1, 2));
    QX_CHECK(local_seconds(0, std::numeric_limits<std::int32_t>::min()) == -2147483648LL * 60);
    QX_CHECK(candle_hour(30 * 60000, -60) == 23);
    // Every second of a few days around the epoch against the plain definitions.
    for (std::int64_t t = -3 * 86400; t < 3 * 86400; t += 7) {
        const std::int64_t ls = local_seconds(t * 1000 + 999, 0);
        const std::int64_t sod = second_of_day(ls);
        QX_CHECK(ls == t && sod >= 0 && sod < 86400 && local_day(ls) * 86400 + sod == ls);
        QX_CHECK(minute_of_day(sod) == sod / 60);
    }
}

void test_time_buckets() {
    for (std::int64_t m = 0; m < 1440; ++m) {
        QX_CHECK(time_bucket(m, 1) == 0);
        QX_CHECK(time_bucket(m, 1440) == static_cast<std::uint64_t>(m));
        QX_CHECK(time_bucket(m, 24) == static_cast<std::uint64_t>(m / 60));
        QX_CHECK(time_bucket(m, 2880) % 2 == 0);
    }
    QX_CHECK(time_bucket(205, 7) == 0 && time_bucket(206, 7) == 1 && time_bucket(1439, 7) == 6);
    QX_CHECK(time_bucket(1439, 16777216) == 16765565);
}

void test_ratio_return_and_months() {
    QX_CHECK(ratio_return(0.0, 5.0) == 0.0 && !std::signbit(ratio_return(-0.0, 5.0)));
    QX_CHECK(ratio_return(2.0, 3.0) == 0.5 && ratio_return(-2.0, 1.0) == -1.5);
    QX_CHECK(days_in_month(2023, 2) == 28 && days_in_month(2024, 2) == 29 && days_in_month(1900, 2) == 28);
    QX_CHECK(days_in_month(2000, 2) == 29 && days_in_month(0, 2) == 29 && days_in_month(-4, 2) == 29);
    QX_CHECK(days_in_month(-100, 2) == 28 && days_in_month(-400, 2) == 29 && days_in_month(2023, 12) == 31);
}

void test_session_rule() {
    SessionDate s;
    QX_CHECK(s.advance(2));   // nothing stored
    QX_CHECK(!s.advance(2));  // same date
    QX_CHECK(s.advance(1));   // an earlier date opens a session too
    QX_CHECK(s.advance(2));
    s.reset();
    QX_CHECK(s.advance(2));  // after a reset even the same date
}

}  // namespace

int main() {
    test_civil_dates_against_a_day_count();
    test_worked_dates();
    test_local_time_floors();
    test_time_buckets();
    test_ratio_return_and_months();
    test_session_rule();
    QX_TEST_MAIN_END();
}
