// Python classes of the opening range and the initial balance: OpeningRange
// and InitialBalance.
#include "bindings/python/frame.hpp"
#include "indicators/sessions/opening_range.hpp"

namespace qx::py {

// OpeningRange and InitialBalance share OpeningRangeState and opening_range_state_new, so
// is_locked and period act alike in both. They differ in the default period, the update function
// and the batch columns.
QX_CLASS(OpeningRange) {
    return ClassDef<"OpeningRange", OpeningRangeState>("OpeningRange(period=6)")
        .constructor<&opening_range_state_new>()
        .update<&opening_range_update>()
        .candle_batch<Columns::HighLowClose, &opening_range_update>(
            "Batch over input columns high, low, close. Returns shape `(n, 3)`\n"
            "with columns `[high, low, breakout_distance]`.")
        .noargs<&OpeningRangeState::is_locked>("is_locked")
        .getter<&OpeningRangeState::period>("period")
        .repr_params<&OpeningRangeState::period>()
        .build();
}

// This class uses the same state type as OpeningRange, but its batch reads only high and low and
// returns two columns, with no breakout distance. Its default period is 12 rather than 6.
QX_CLASS(InitialBalance) {
    return ClassDef<"InitialBalance", OpeningRangeState>("InitialBalance(period=12)")
        .constructor<&opening_range_state_new>()
        .update<&initial_balance_update>()
        .candle_batch<Columns::HighLow, &initial_balance_update>(
            "Batch over input columns high, low. Returns shape `(n, 2)` with\n"
            "columns `[high, low]`.")
        .noargs<&OpeningRangeState::is_locked>("is_locked")
        .getter<&OpeningRangeState::period>("period")
        .repr_params<&OpeningRangeState::period>()
        .build();
}

}  // namespace qx::py
