// TurnOfMonth: the mean daily close-to-close return of the days at the turn of
// a month, the first `n_first` and the last `n_last` days of each month. A
// day's return is counted when the next date arrives, from the last close of
// the date before it to its own last close. The mean is kept for good, so a
// return beyond the double range (a bad print's) counts as return_terms.hpp
// says: the largest finite double, for the return and for the sum.
#pragma once
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct TurnOfMonthState {
    SessionDate session;                   // the day in progress
    std::optional<double> prev_day_close;  // the last close of the finished day before it
    double day_close = 0.0;                // the last close seen on the day in progress
    double total = 0.0;                    // sum of the counted daily returns
    std::uint64_t count = 0;
    std::uint32_t n_first = 3;
    std::uint32_t n_last = 1;
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return count > 0; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        session.reset();
        prev_day_close.reset();
        day_close = 0.0;
        total = 0.0;
        count = 0;
    }
};

// Only both counts zero is refused; either alone may be 0, and neither has an
// upper bound.
inline Result<TurnOfMonthState> turn_of_month_state_new(std::uint32_t n_first, std::uint32_t n_last,
                                                        std::int32_t utc_offset_minutes) {
    if (n_first == 0 && n_last == 0) return CoreError::period_zero();
    TurnOfMonthState s;
    s.n_first = n_first;
    s.n_last = n_last;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

inline std::tuple<std::uint32_t, std::uint32_t, std::int32_t> turn_of_month_params(const TurnOfMonthState& s) {
    return {s.n_first, s.n_last, s.utc_offset_minutes};
}

// The stored day is finished: its return counts when it lies at the turn of
// its month and an earlier day's close exists. Then `day` opens. Once a day,
// out of the step's loop.
[[gnu::noinline]] void turn_of_month_new_day(TurnOfMonthState& s, std::int64_t day);

[[gnu::always_inline]] inline std::optional<double> turn_of_month_update(TurnOfMonthState& s, const Candle& c) {
    const std::int64_t day = candle_local_day(c.timestamp, s.utc_offset_minutes);
    if (!s.session.same(day)) [[unlikely]]
        turn_of_month_new_day(s, day);
    s.day_close = c.close;
    if (s.count == 0) return std::nullopt;
    return s.total / static_cast<double>(s.count);
}

}  // namespace qx
