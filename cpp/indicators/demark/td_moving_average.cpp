/*
 * Checks the two periods and builds one simple average state for each, keeping both periods.
 */
#include "indicators/demark/td_moving_average.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdMovingAverageState> td_moving_average_state_new(std::uint64_t period_st1, std::uint64_t period_st2) {
    if (auto e = check_nonzero(period_st1)) return *e;
    if (auto e = check_nonzero(period_st2)) return *e;
    // The order of checks decides which error is reported. (10, 5) fails here even if both periods
    // exceed the maximum, and (5, 5) fails here too, because the short period must be strictly
    // less.
    if (period_st1 >= period_st2)
        return CoreError::invalid_period("TD moving average ST1 period must be strictly less than ST2");
    if (auto e = check_period(period_st1)) return *e;
    if (auto e = check_period(period_st2)) return *e;
    // Each average can still fail to build, and its error is returned as it is.
    auto st1 = sma_state_new(period_st1);
    if (!st1.ok()) return st1.error();
    auto st2 = sma_state_new(period_st2);
    if (!st2.ok()) return st2.error();
    TdMovingAverageState s;
    s.st1 = std::move(st1).value();
    s.st2 = std::move(st2).value();
    s.period_st1 = period_st1;
    s.period_st2 = period_st2;
    return s;
}

}  // namespace qx
