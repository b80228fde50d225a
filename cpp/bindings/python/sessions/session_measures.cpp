// Python classes of the timestamped session measures: SessionVwap,
// SessionHighLow, SessionRange, AverageDailyRange, OvernightGap,
// OvernightIntradayReturn, TurnOfMonth and SeasonalZScore.
#include "bindings/python/frame.hpp"
#include "indicators/sessions/average_daily_range.hpp"
#include "indicators/sessions/overnight_gap.hpp"
#include "indicators/sessions/seasonal_z_score.hpp"
#include "indicators/sessions/session_high_low.hpp"
#include "indicators/sessions/session_range.hpp"
#include "indicators/sessions/session_vwap.hpp"
#include "indicators/sessions/turn_of_month.hpp"

namespace qx::py {

namespace {
// Every class in this file batches over these six columns, timestamp included. The unnamed
// namespace gives the constant internal linkage, so time_profiles.cpp can define its own STAMPED
// under the same name without a clash at link time.
constexpr Columns STAMPED = Columns::OpenHighLowCloseVolumeTimestamp;
}

// candle_batch gets no docstring here, unlike the profile bindings. utc_offset_minutes defaults to
// 0 and is exposed both as a getter and in repr.
QX_CLASS(SessionVwap) {
    return ClassDef<"SessionVwap", SessionVwapState>("SessionVwap(utc_offset_minutes=0)")
        .constructor<&session_vwap_state_new>()
        .update<&session_vwap_update>()
        .candle_batch<STAMPED, &session_vwap_update>()
        .getter<&SessionVwapState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&SessionVwapState::utc_offset_minutes>()
        .build();
}

// This class follows the same pattern as SessionVwap: one state type with its own constructor and
// update, and the offset as the only parameter.
QX_CLASS(SessionHighLow) {
    return ClassDef<"SessionHighLow", SessionHighLowState>("SessionHighLow(utc_offset_minutes=0)")
        .constructor<&session_high_low_state_new>()
        .update<&session_high_low_update>()
        .candle_batch<STAMPED, &session_high_low_update>()
        .getter<&SessionHighLowState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&SessionHighLowState::utc_offset_minutes>()
        .build();
}

// Only the state type and its functions differ from SessionHighLow; the columns and the offset
// handling in the binding are the same.
QX_CLASS(SessionRange) {
    return ClassDef<"SessionRange", SessionRangeState>("SessionRange(utc_offset_minutes=0)")
        .constructor<&session_range_state_new>()
        .update<&session_range_update>()
        .candle_batch<STAMPED, &session_range_update>()
        .getter<&SessionRangeState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&SessionRangeState::utc_offset_minutes>()
        .build();
}

// With two parameters, period and the offset, this class exposes them together through
// average_daily_range_params under params, instead of one getter per field.
QX_CLASS(AverageDailyRange) {
    return ClassDef<"AverageDailyRange", AverageDailyRangeState>("AverageDailyRange(period=14, utc_offset_minutes=0)")
        .constructor<&average_daily_range_state_new>()
        .update<&average_daily_range_update>()
        .candle_batch<STAMPED, &average_daily_range_update>()
        .getter<&average_daily_range_params>("params")
        .repr_params<&AverageDailyRangeState::period, &AverageDailyRangeState::utc_offset_minutes>()
        .build();
}

// The offset is the only parameter here, exposed by getter and repr as in SessionVwap.
QX_CLASS(OvernightGap) {
    return ClassDef<"OvernightGap", OvernightGapState>("OvernightGap(utc_offset_minutes=0)")
        .constructor<&overnight_gap_state_new>()
        .update<&overnight_gap_update>()
        .candle_batch<STAMPED, &overnight_gap_update>()
        .getter<&OvernightGapState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&OvernightGapState::utc_offset_minutes>()
        .build();
}

// The signature text is passed on a line of its own but has the same form as the others: the
// offset alone, defaulting to 0.
QX_CLASS(OvernightIntradayReturn) {
    return ClassDef<"OvernightIntradayReturn", OvernightIntradayReturnState>(
               "OvernightIntradayReturn(utc_offset_minutes=0)")
        .constructor<&overnight_intraday_return_state_new>()
        .update<&overnight_intraday_return_update>()
        .candle_batch<STAMPED, &overnight_intraday_return_update>()
        .getter<&OvernightIntradayReturnState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&OvernightIntradayReturnState::utc_offset_minutes>()
        .build();
}

// Three parameters, n_first, n_last and the offset, default to 3, 1 and 0. turn_of_month_params
// groups them under params, and repr lists all three.
QX_CLASS(TurnOfMonth) {
    return ClassDef<"TurnOfMonth", TurnOfMonthState>("TurnOfMonth(n_first=3, n_last=1, utc_offset_minutes=0)")
        .constructor<&turn_of_month_state_new>()
        .update<&turn_of_month_update>()
        .candle_batch<STAMPED, &turn_of_month_update>()
        .getter<&turn_of_month_params>("params")
        .repr_params<&TurnOfMonthState::n_first, &TurnOfMonthState::n_last, &TurnOfMonthState::utc_offset_minutes>()
        .build();
}

// Its signature names no window parameter, so repr shows only utc_offset_minutes.
QX_CLASS(SeasonalZScore) {
    return ClassDef<"SeasonalZScore", SeasonalZScoreState>("SeasonalZScore(utc_offset_minutes=0)")
        .constructor<&seasonal_z_score_state_new>()
        .update<&seasonal_z_score_update>()
        .candle_batch<STAMPED, &seasonal_z_score_update>()
        .getter<&SeasonalZScoreState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&SeasonalZScoreState::utc_offset_minutes>()
        .build();
}

}  // namespace qx::py
