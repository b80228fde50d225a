/*
 * Closes a finished local day: its return joins the turn-of-month total when the day qualifies,
 * then the new day opens.
 */
#include "indicators/sessions/turn_of_month.hpp"

#include "indicators/sessions/return_terms.hpp"

namespace qx {

void turn_of_month_new_day(TurnOfMonthState& s, std::int64_t day) {
    if (s.session.open) {
        if (s.prev_day_close) {
            const LocalDate d = civil_from_days(s.session.day);
            const std::uint32_t m = days_in_month(d.year, d.month);
            const std::uint32_t last_from = m > s.n_last ? m - s.n_last : 0;  // saturating
            const double r = within_range(ratio_return(*s.prev_day_close, s.day_close));
            // Example: a 30-day month with n_first 3 and n_last 1 gives last_from 29, so days 1 to
            // 3 and day 30 count.
            if (d.day <= s.n_first || d.day > last_from) {
                s.total = within_range(s.total + r);
                s.count += 1;
            }
        }
        s.prev_day_close = s.day_close;  // the finished day's last close
    }
    s.session.advance(day);
}

}  // namespace qx
