// Python classes of the time-of-day and weekday profiles: TimeOfDayReturnProfile,
// DayOfWeekProfile, IntradayVolatilityProfile and VolumeByTimeProfile. Each
// value is a whole profile: an array('d') from update, a Matrix row from batch.
#include "bindings/python/frame.hpp"
#include "indicators/sessions/time_profiles.hpp"

namespace qx::py {

namespace {
// These are the same six columns as in session_measures.cpp. This is a separate copy, and the
// unnamed namespace keeps the two STAMPED definitions from colliding.
constexpr Columns STAMPED = Columns::OpenHighLowCloseVolumeTimestamp;
}

// TimeOfDayReturnProfile and DayOfWeekProfile share ReturnProfileState and return_profile_update;
// only the constructor differs. buckets defaults to 24, and return_profile_params groups it with
// the offset under params.
QX_CLASS(TimeOfDayReturnProfile) {
    return ClassDef<"TimeOfDayReturnProfile", ReturnProfileState>(
               "TimeOfDayReturnProfile(buckets=24, utc_offset_minutes=0)")
        .constructor<&time_of_day_return_profile_state_new>()
        .update<&return_profile_update>()
        .candle_batch<STAMPED, &return_profile_update>()
        .getter<&return_profile_params>("params")
        .repr_params<&ReturnProfileState::buckets, &ReturnProfileState::utc_offset_minutes>()
        .build();
}

// Its signature has no buckets argument, so the bucket count comes from
// day_of_week_profile_state_new alone. The getter and repr show only the offset.
QX_CLASS(DayOfWeekProfile) {
    return ClassDef<"DayOfWeekProfile", ReturnProfileState>("DayOfWeekProfile(utc_offset_minutes=0)")
        .constructor<&day_of_week_profile_state_new>()
        .update<&return_profile_update>()
        .candle_batch<STAMPED, &return_profile_update>()
        .getter<&ReturnProfileState::utc_offset_minutes>("utc_offset_minutes")
        .repr_params<&ReturnProfileState::utc_offset_minutes>()
        .build();
}

// This class has its own state type, unlike the two return profiles. intraday_volatility_params
// groups buckets and the offset under params.
QX_CLASS(IntradayVolatilityProfile) {
    return ClassDef<"IntradayVolatilityProfile", IntradayVolatilityProfileState>(
               "IntradayVolatilityProfile(buckets=24, utc_offset_minutes=0)")
        .constructor<&intraday_volatility_profile_state_new>()
        .update<&intraday_volatility_update>()
        .candle_batch<STAMPED, &intraday_volatility_update>()
        .getter<&intraday_volatility_params>("params")
        .repr_params<&IntradayVolatilityProfileState::buckets, &IntradayVolatilityProfileState::utc_offset_minutes>()
        .build();
}

// The layout matches IntradayVolatilityProfile, with volume_by_time_params behind params.
QX_CLASS(VolumeByTimeProfile) {
    return ClassDef<"VolumeByTimeProfile", VolumeByTimeProfileState>(
               "VolumeByTimeProfile(buckets=24, utc_offset_minutes=0)")
        .constructor<&volume_by_time_profile_state_new>()
        .update<&volume_by_time_update>()
        .candle_batch<STAMPED, &volume_by_time_update>()
        .getter<&volume_by_time_params>("params")
        .repr_params<&VolumeByTimeProfileState::buckets, &VolumeByTimeProfileState::utc_offset_minutes>()
        .build();
}

}  // namespace qx::py
